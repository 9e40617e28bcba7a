#include "main/signout_drivers.hpp"

#include "signin/watcher.hpp"

namespace quennet {

base::Result<void, std::string> start_signout_drivers(const wvl::Window& main_window, const std::string& start_url) {
    return desktop_signin::start_signout_watch(main_window, start_url);
}

}  // namespace quennet
