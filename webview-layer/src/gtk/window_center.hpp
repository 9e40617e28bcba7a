// Centring a window on its monitor (main thread).
#pragma once

#include <memory>

#include "app_state.hpp"

namespace wvl::detail {

// Remembers the inner size just asked for: the window keeps its old size
// (a maximized or fullscreen one its screen's) until the window manager
// answers, and a centring made before then goes by the size asked for.
void note_requested_size(WindowState& w, int width, int height);

// Centers the window's frame in the work area of its monitor, with the size
// asked for when there is one. While the window manager has not shown that
// size yet (or still shows the window maximized or fullscreen, with another
// frame), it centers again once it does, for up to two seconds.
void center_window(const std::shared_ptr<WindowState>& s);

}  // namespace wvl::detail
