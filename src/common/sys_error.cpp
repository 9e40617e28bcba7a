#include "common/sys_error.hpp"

#include <string.h>

namespace quennet {

std::string sys_error_text(int errnum) {
    char buf[256];
    // GNU strerror_r: gives a pointer to the text, which may or may not be buf.
    const char* text = strerror_r(errnum, buf, sizeof buf);
    return std::string(text) + " (os error " + std::to_string(errnum) + ")";
}

}  // namespace quennet
