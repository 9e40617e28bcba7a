// The own-page rule and the page's gate and readiness signals.
#pragma once

#include "wvl/app.hpp"

namespace quennet {

// True only for the window labelled "main" showing an https page on the host
// of the built-in start address (any port, path, query or fragment). Any
// thread: reading the current address is a request to the main loop.
bool is_own_page(const wvl::Window& window);

// Page commands; synchronous, main thread. pelko_gate_show is the same body.
void pelko_gate_open(wvl::CommandCall& call);
void pelko_app_ready(wvl::CommandCall& call);

}  // namespace quennet
