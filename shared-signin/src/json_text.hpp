// Writing JSON strings (internal).
#pragma once

#include <string>
#include <string_view>

namespace shared_signin::detail {

// Appends `text` as a JSON string: quote and backslash escaped, control
// characters as \b \f \n \r \t or \u00XX, everything else (also "/") as is.
void append_json_string(std::string& out, std::string_view text);

}  // namespace shared_signin::detail
