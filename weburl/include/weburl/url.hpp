// WHATWG URL parsing, as far as absolute addresses of the web need it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace weburl {

struct Url {
    std::string scheme;                   // lower case, without ':'
    std::string username;                 // percent-encoded as serialised
    std::string password;
    std::optional<std::string> host;      // serialised host: ASCII domain in lower case,
                                          // dotted IPv4, or IPv6 in brackets
    std::optional<std::uint16_t> port;    // none when absent or the scheme's default
    std::string path;                     // serialised path (or the opaque path)
    std::optional<std::string> query;     // without the '?'
    std::optional<std::string> fragment;  // without the '#'

    bool special() const;                 // http, https, ws, wss, ftp, file
    std::string href() const;             // the serialisation
    std::string origin() const;           // "scheme://host[:port]", or "null"
};

// Parses an absolute address. The error is the parser's name for it, for
// example "relative URL without a base" or "invalid domain character".
base::Result<Url, std::string> parse(std::string_view input);

}  // namespace weburl
