// The GTK signals of a window that become window events and its end.
#pragma once

#include <memory>

namespace wvl {
struct WindowState;
}

namespace wvl::detail {

void connect_window_signals(const std::shared_ptr<WindowState>& window);

}  // namespace wvl::detail
