#include "main/shared_session_start.hpp"

#include "signin/start_step.hpp"

namespace quennet {

std::string start_shared_session(const std::string& start_url) {
    return desktop_signin::start_shared_session(start_url);
}

}  // namespace quennet
