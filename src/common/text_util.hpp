// Small UTF-8 helpers shared by the start-up code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.hpp"

namespace quennet {

// `text` without Unicode white space at both ends.
using base::trim_unicode_space;

// The environment variable's value, or none when it is unset or not valid UTF-8.
std::optional<std::string> utf8_env(const char* name);

// Decodes the code point at `pos` and advances `pos`; none (and one byte
// skipped) when the bytes there are not valid UTF-8.
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos);

// Appends `c` encoded as UTF-8.
void append_utf8(std::string& out, char32_t c);

}  // namespace quennet
