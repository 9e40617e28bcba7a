// Small text helpers (internal).
#pragma once

#include <string>
#include <string_view>

namespace signin::detail {

// `text` without Unicode white space (the White_Space property) at both ends.
std::string_view trim_unicode_space(std::string_view text);

// "<description> (os error N)" for an errno value.
std::string os_error_text(int error_number);

}  // namespace signin::detail
