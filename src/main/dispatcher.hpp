// The program's one handler of page commands.
#pragma once

#include "wvl/app.hpp"

namespace quennet {

// Takes the seventeen page commands (true) and declines every other name
// (false), which the layer then answers as not found. Called on the main
// thread; the short commands answer before it returns, the others are moved
// onto the run time and answer from there.
bool dispatch_page_command(wvl::CommandCall& call);

}  // namespace quennet
