// Command arguments as they arrive from a page, and the readers that turn
// them into typed values with the layer's argument errors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "wvl/error.hpp"

namespace wvl::detail {

// A value from the page, converted once on the main thread. Strings are moved
// in whole; nothing is turned into JSON text and parsed again.
struct ArgValue {
    enum class Kind { Undefined, Null, Bool, Number, String, Array, Object, Bytes };
    Kind kind = Kind::Undefined;
    bool boolean = false;
    double number = 0;
    std::string text;                                     // String, or the Bytes payload
    std::vector<ArgValue> items;                          // Array
    std::vector<std::pair<std::string, ArgValue>> members;  // Object, in page order
    // String only: `text` holds the bytes whose canonical base64 text the
    // string is, decoded by the engine; the text itself is made when a
    // reader first needs it (long byte pieces are mostly wanted as bytes).
    bool text_is_decoded = false;

    // Declared here and defaulted in args.cpp: the type holds containers of
    // itself, which some compilers cannot complete inline.
    ArgValue();
    ArgValue(const ArgValue&);
    ArgValue(ArgValue&&) noexcept;
    ArgValue& operator=(const ArgValue&);
    ArgValue& operator=(ArgValue&&) noexcept;
    ~ArgValue();

    // The member `key` of an object (last one wins), or null when absent.
    const ArgValue* find(std::string_view key) const;
};

// "invalid args `KEY` for command `COMMAND`: REASON".
std::string arg_error(std::string_view command, std::string_view key, std::string_view reason);

// The reason for a value of the wrong type, as the JSON reader words it:
// "invalid type: integer `5`, expected a string".
std::string invalid_type(const ArgValue& value, std::string_view expected);

// The member `key` that a command needs: the full rejection text when the
// call carried a byte body or the key is absent.
base::Result<const ArgValue*, std::string> required_arg(const ArgValue& args, std::string_view command,
                                                        std::string_view key);

// Readers: `args` is the whole argument value of the call (an object, or a
// Bytes payload). Errors are the full rejection text
// "invalid args `KEY` for command `COMMAND`: REASON".
base::Result<std::string_view, std::string> read_string(const ArgValue& args, std::string_view command,
                                                        std::string_view key);
base::Result<std::optional<std::string>, std::string> read_opt_string(const ArgValue& args,
                                                                      std::string_view command,
                                                                      std::string_view key);
base::Result<std::optional<double>, std::string> read_opt_number(const ArgValue& args, std::string_view command,
                                                                 std::string_view key);
base::Result<std::optional<std::uint64_t>, std::string> read_opt_u64(const ArgValue& args,
                                                                     std::string_view command,
                                                                     std::string_view key);

// A reader's result as the layer's public API gives it: the same text, as a wvl::Error.
template <class T>
Result<T> layer_result(base::Result<T, std::string> read) {
    if (!read) return fail(std::move(read).error());
    return std::move(read).value();
}

}  // namespace wvl::detail
