// The layer's way into its public handles: makes a Window, an App or a
// CommandCall from its state and reads the state back. The handles keep
// these closed to the program, which only holds and passes them.
#pragma once

#include <memory>
#include <utility>

#include "wvl/app.hpp"

namespace wvl::detail {

struct Access {
    static Window window(std::shared_ptr<WindowState> state) { return Window(std::move(state)); }
    static App app(std::shared_ptr<AppState> state) { return App(std::move(state)); }
    // Defined where CommandCall::Impl is complete (command_call.cpp).
    static CommandCall call(std::unique_ptr<CommandCall::Impl> impl);
    static const std::shared_ptr<WindowState>& state(const Window& window) { return window.s_; }
    static const std::shared_ptr<AppState>& state(const App& app) { return app.s_; }
};

}  // namespace wvl::detail
