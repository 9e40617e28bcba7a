// Further windows of the panel: a labelled window of this process, or a
// second instance of the whole program.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands/window_ctl.hpp"
#include "weburl/url.hpp"
#include "wvl/app.hpp"

namespace quennet {

// The title of a panel window whose page gives none: the platform's name in
// Persian script.
inline constexpr std::string_view kDefaultWindowTitle = "پلکو";
inline constexpr std::string_view kDefaultPanelLabel = "pelko-game";

// The page's label with only ASCII letters, digits, "_" and "-" kept, at most
// 48 of them; "pelko-game" when none is given or nothing is left.
std::string panel_window_label(const std::optional<std::string>& label);

// Width 1280 and height 800 by default, held within 480..7680 by 360..4320.
InnerSize panel_window_size(std::optional<double> width, std::optional<double> height);

// The initialization script of every panel window: the start address for the
// scope guard, then the desktop bridge.
std::string panel_window_init_script(const weburl::Url& panel);

// A failed window build as the command's error text.
std::string window_build_error_text(const wvl::Error& error);

// Asynchronous: runs on a run-time worker and answers the call itself.
void pelko_open_window(wvl::CommandCall& call);
// Synchronous, main thread.
void pelko_open_app_window(wvl::CommandCall& call);

}  // namespace quennet
