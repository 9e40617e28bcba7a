// The own-page rule and the page's gate and readiness signals.
#pragma once

#include "wvl/app.hpp"

namespace quennet {

// True only for a call from the window labelled "main" whose sending document
// is an https page on the host of the built-in start address (any port, path,
// query or fragment). The document that sent the call decides, never the
// address the window may already be heading to. Any thread.
bool is_own_page(const wvl::CommandCall& call);

// Page commands; synchronous, main thread. pelko_gate_show is the same body.
void pelko_gate_open(wvl::CommandCall& call);
void pelko_app_ready(wvl::CommandCall& call);

}  // namespace quennet
