// The one web context of an application: its website data, caches and the
// local-content scheme.
#pragma once

#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "base/gobj.hpp"
#include "wvl/context.hpp"
#include "wvl/error.hpp"

namespace wvl::detail {

// $XDG_DATA_HOME/<identifier>, else $HOME/.local/share/<identifier>.
Result<std::string> website_data_dir(std::string_view identifier);

// Main thread, after GTK is initialized.
Result<base::GRef<WebKitWebContext>> make_web_context(const Context& context);

}  // namespace wvl::detail
