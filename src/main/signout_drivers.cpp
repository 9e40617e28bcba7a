#include "main/signout_drivers.hpp"

namespace quennet {

// Not wired yet: no listener and no watcher thread.
base::Result<void, std::string> start_signout_drivers(const wvl::Window&, const std::string&) {
    return {};
}

}  // namespace quennet
