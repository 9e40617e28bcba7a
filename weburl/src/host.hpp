// Host parsing and serialisation (internal to the parser).
#pragma once

#include <string>
#include <string_view>

#include "base/result.hpp"

namespace weburl::detail {

// Parses the host text of an address and gives its serialisation: a lower-case
// ASCII domain, a dotted IPv4 address, an IPv6 address in brackets, or (when
// `opaque`, for schemes without special hosts) the percent-encoded opaque host.
base::Result<std::string, std::string> parse_host(std::string_view input, bool opaque);

// Replaces every ill-formed UTF-8 sequence by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);
// Where the first ill-formed UTF-8 sequence of `bytes` starts; npos when none.
std::size_t first_invalid_utf8(std::string_view bytes);

}  // namespace weburl::detail
