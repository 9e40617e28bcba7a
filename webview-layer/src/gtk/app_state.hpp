// The shared state behind App and Window handles.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "access.hpp"
#include "base/gobj.hpp"
#include "main_queue.hpp"
#include "services.hpp"
#include "wvl/app.hpp"

namespace wvl {

enum class LoopPhase { NotStarted, Running, Ended };

struct AppState : std::enable_shared_from_this<AppState> {
    Context context;
    CommandHandler handler;
    SetupFn setup;

    std::shared_ptr<detail::MainQueue> queue = std::make_shared<detail::MainQueue>();
    base::GRef<GtkApplication> gtk_app;
    base::GRef<WebKitWebContext> web_context;
    std::unique_ptr<Runtime> runtime;
    detail::ServiceRegistry services;

    // Windows by label; read from any thread, changed on the main thread.
    mutable std::mutex windows_mutex;
    std::map<std::string, std::shared_ptr<WindowState>, std::less<>> windows;

    mutable std::mutex state_mutex;
    std::unordered_map<std::type_index, std::shared_ptr<void>> managed;

    std::atomic<LoopPhase> phase{LoopPhase::NotStarted};
    std::atomic<bool> exit_requested{false};
    std::atomic<int> exit_code{0};
    bool setup_ran = false;  // main thread only

    ~AppState();
};

struct WindowState {
    std::string label;
    std::weak_ptr<AppState> app;

    // Main thread only. The toplevel belongs to GTK; these stay valid until
    // its "destroy", which clears them.
    GtkWindow* window = nullptr;
    WebKitWebView* webview = nullptr;
    base::GRef<WebKitUserContentManager> content_manager;
    std::vector<std::function<void(WindowEvent)>> listeners;
    int last_width = 0, last_height = 0, last_x = 0, last_y = 0;
    // Centring (window_center.cpp): the inner size last asked for, until a
    // centring uses it; the size a centring waits to see, with its signal
    // handlers and the time-out that bounds the wait (0: none).
    std::optional<std::pair<int, int>> requested_size, recenter_size;
    gulong recenter_on_configure = 0, recenter_on_state = 0;
    guint recenter_timeout = 0;

    std::atomic<bool> closed{false};

    void emit(WindowEvent event);
};

namespace detail {

// The app's queue, or none when the app is gone.
std::shared_ptr<AppState> app_of(const WindowState& w);

// Runs `fn` with the live window on the main thread; "window not found"
// once it has closed.
Result<void> with_window(const std::shared_ptr<WindowState>& s, std::function<Result<void>(WindowState&)> fn);

// Destroys every window that is still open (main thread).
void destroy_all_windows(AppState& app);

}  // namespace detail
}  // namespace wvl
