// The drivers that notice a sign-out made by another desktop program: a focus
// listener on the main window and a watcher thread.
#pragma once

#include <string>

#include "base/result.hpp"
#include "wvl/app.hpp"

namespace quennet {

// Starts both when shared sign-in is on; does nothing when it is off.
base::Result<void, std::string> start_signout_drivers(const wvl::Window& main_window,
                                                      const std::string& start_url);

}  // namespace quennet
