// The own-page rule: which calls come from the program's own panel page.
#pragma once

#include "wvl/app.hpp"

namespace quennet {

// True only for a call from the window labelled "main" whose sending document
// is an https page on the host of the built-in start address (any port, path,
// query or fragment). The document that sent the call decides, never the
// address the window may already be heading to. Any thread.
bool is_own_page(const wvl::CommandCall& call);

}  // namespace quennet
