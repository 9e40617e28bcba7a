// The application's setup step: builds the main window and what its page needs.
#pragma once

#include <string>

#include "base/result.hpp"
#include "wvl/app.hpp"

namespace quennet {

// Runs once on the main thread when the loop starts. Fails when the main
// window cannot be built.
base::Result<void, std::string> setup_main_window(wvl::App app, std::string title, std::string start_url);

}  // namespace quennet
