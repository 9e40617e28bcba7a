// The command bridge of one web view: messages from its page, the sender
// and access checks, and routing to the core services or the program.
#pragma once

#include <memory>

namespace wvl {
struct WindowState;
}

namespace wvl::detail {

// Registers the message handler on the window's content manager (main thread).
void attach_bridge(const std::shared_ptr<WindowState>& window);

}  // namespace wvl::detail
