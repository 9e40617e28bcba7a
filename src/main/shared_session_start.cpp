#include "main/shared_session_start.hpp"

namespace quennet {

// The shared-session hand-off is not wired yet: the page signs in itself.
std::string start_shared_session(const std::string& start_url) { return start_url; }

}  // namespace quennet
