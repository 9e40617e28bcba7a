// The sign-in diagnostic lines on standard error.
#pragma once

#include <string_view>

namespace quennet::desktop_signin {

// Writes "[pelko-signin] " + message + "\n" to standard error in one write(2),
// so that lines of concurrent jobs never interleave. Never fails loudly.
void write_signin_line(std::string_view message) noexcept;

}  // namespace quennet::desktop_signin
