#include "signin/diag_line.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace quennet::desktop_signin {

void write_signin_line(std::string_view message) noexcept {
    try {
        std::string line = "[pelko-signin] ";
        line.append(message);
        line.push_back('\n');
        while (::write(STDERR_FILENO, line.data(), line.size()) < 0 && errno == EINTR) {
        }
    } catch (...) {
        // Out of memory: the line is lost, nothing else.
    }
}

}  // namespace quennet::desktop_signin
