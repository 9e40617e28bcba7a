// The page's gate and readiness signals, answered only for the program's own
// panel page.
#pragma once

#include "wvl/app.hpp"

namespace quennet {

// Page commands; synchronous, main thread. pelko_gate_show is the same body.
void pelko_gate_open(wvl::CommandCall& call);
void pelko_app_ready(wvl::CommandCall& call);

}  // namespace quennet
