// The text of an operating-system failure as the page sees it.
#pragma once

#include <string>

namespace quennet {

// "<the system's description> (os error N)", for example
// "No such file or directory (os error 2)".
std::string sys_error_text(int errnum);

// The text of an argument that cannot be handed to a child process.
inline constexpr const char* nul_in_argument_text = "nul byte found in provided data";

}  // namespace quennet
