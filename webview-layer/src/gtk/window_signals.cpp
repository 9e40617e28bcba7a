/*
 * Translates GTK's signals on a window into WindowEvents for its listeners and tidies up when the
 * window is destroyed. Handlers hold the state weakly and do nothing once it is gone. Closing by
 * the user runs on_delete, then GTK's default destroys the window and on_destroy follows; a
 * destroy from code reaches only on_destroy.
 */
#include "window_signals.hpp"

#include <cstdio>

#include "app_state.hpp"

namespace wvl {

void WindowState::emit(WindowEvent event) {
    // A listener may add listeners: walk a copy.
    auto current = listeners;
    for (auto& listener : current) {
        // One failing listener does not stop the others, and no exception may unwind through GTK's
        // C code.
        try {
            listener(event);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "wvl: window event listener failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "wvl: window event listener failed\n");
        }
    }
}

namespace detail {

namespace {

using WeakWindow = std::weak_ptr<WindowState>;

std::shared_ptr<WindowState> from(gpointer data) { return static_cast<WeakWindow*>(data)->lock(); }

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    if (auto w = from(data)) w->emit(WindowEvent::FocusGained);
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    if (auto w = from(data)) w->emit(WindowEvent::FocusLost);
    return FALSE;
}

gboolean on_configure(GtkWidget*, GdkEventConfigure* e, gpointer data) {
    auto w = from(data);
    if (!w) return FALSE;
    // GTK also sends this event when nothing changed, so the last values decide which events go
    // out, possibly both. They are stored before emitting, so listeners that cause another
    // configure event are compared with the new values.
    bool resized = e->width != w->last_width || e->height != w->last_height;
    bool moved = e->x != w->last_x || e->y != w->last_y;
    w->last_width = e->width;
    w->last_height = e->height;
    w->last_x = e->x;
    w->last_y = e->y;
    if (resized) w->emit(WindowEvent::Resized);
    if (moved) w->emit(WindowEvent::Moved);
    return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    if (auto w = from(data)) w->emit(WindowEvent::CloseRequested);
    return FALSE;  // go on: the window is destroyed
}

void on_destroy(GtkWidget*, gpointer data) {
    auto w = from(data);
    if (!w || w->closed) return;
    // Set first: "destroy" can arrive more than once, and window calls made from here on must
    // fail.
    w->closed = true;
    bool last = false;
    auto app = app_of(*w);
    if (app) {
        std::lock_guard lock(app->windows_mutex);
        auto it = app->windows.find(w->label);
        // Erases only this window's own entry, not another window's under the same label.
        if (it != app->windows.end() && it->second == w) app->windows.erase(it);
        last = app->windows.empty();
    }
    // The lock is released by now, so a Destroyed listener may use the window map. It finds the
    // widget pointers already null.
    w->window = nullptr;
    w->webview = nullptr;
    w->content_manager = {};
    w->emit(WindowEvent::Destroyed);
    // Listeners may hold a Window handle and so this very state; dropping them breaks that cycle.
    w->listeners.clear();
    // The last window closing ends the loop.
    if (last && app->phase == LoopPhase::Running) g_application_quit(G_APPLICATION(app->gtk_app.get()));
}

template <class F>
void connect(GtkWidget* widget, const char* signal, F handler, const std::shared_ptr<WindowState>& w) {
    // The heap-held weak pointer is freed together with the handler.
    g_signal_connect_data(widget, signal, G_CALLBACK(handler), new WeakWindow(w),
                          [](gpointer p, GClosure*) { delete static_cast<WeakWindow*>(p); }, GConnectFlags(0));
}

}  // namespace

// Needs w->window to be set already.
void connect_window_signals(const std::shared_ptr<WindowState>& w) {
    GtkWidget* widget = GTK_WIDGET(w->window);
    connect(widget, "focus-in-event", on_focus_in, w);
    connect(widget, "focus-out-event", on_focus_out, w);
    connect(widget, "configure-event", on_configure, w);
    connect(widget, "delete-event", on_delete, w);
    connect(widget, "destroy", on_destroy, w);
}

}  // namespace detail
}  // namespace wvl
