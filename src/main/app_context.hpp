// The compiled application context: configuration, package information,
// default icon, local assets, page-API script, manifests and access table.
#pragma once

#include <string>

#include "base/result.hpp"
#include "wvl/context.hpp"

namespace quennet {

// The compiled-in local pages (the placeholder "/index.html").
wvl::Assets local_assets();

// Fails only when a pattern of the access table does not compile.
base::Result<wvl::Context, std::string> build_app_context(wvl::Assets assets);

}  // namespace quennet
