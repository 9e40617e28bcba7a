/*
 * Places a window in the middle of its monitor's work area, and does so again if a size just asked
 * for has not taken effect. center_window moves the window at once; if needed it then leaves two
 * signal handlers and a timer behind. Whichever comes first, the awaited size or the time limit,
 * removes all three through stop_recentering. Their ids and the awaited size live in WindowState,
 * with 0 or empty meaning none.
 */
#include "window_center.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace wvl::detail {

namespace {

using WeakWindow = std::weak_ptr<WindowState>;

constexpr guint kRecenterBoundMs = 2000;
// In these states the window has another size and frame than in the normal one.
constexpr auto kOtherFrame = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN;

// Moves the window so that its frame, around an inner window of this size,
// is in the middle of the work area.
void place_centered(WindowState& w, int width, int height) {
    // Take a work area of 1920 x 1040 at (0, 40) and a size of 800 x 600. If the frame is 810 x
    // 640 around an 800 x 600 inner window, the total is 810 x 640 and the window goes to (555,
    // 240).
    GtkWidget* widget = GTK_WIDGET(w.window);
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkWindow* gdk = gtk_widget_get_window(widget);
    // There is no GDK window before the widget is realized, so the primary monitor stands in and
    // no frame is added. A display may name no primary monitor, hence the fallback to the first.
    GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk) : gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle area{};
    gdk_monitor_get_workarea(monitor, &area);
    if (gdk) {
        // The frame: what the window manager draws around the inner window,
        // both as the display has them now.
        GdkRectangle frame{};
        gdk_window_get_frame_extents(gdk, &frame);
        int x = 0, y = 0, inner_width = 0, inner_height = 0;
        gdk_window_get_geometry(gdk, &x, &y, &inner_width, &inner_height);
        // Only the difference between frame and inner window is added, so this also works while
        // the window still has its old size.
        width += std::max(0, frame.width - inner_width);
        height += std::max(0, frame.height - inner_height);
    }
    gtk_window_move(w.window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

void stop_recentering(WindowState& w) {
    // A destroyed window has already dropped its handlers and its pointer is null, but the timer
    // is separate and must still be removed.
    if (w.window) {
        if (w.recenter_on_configure) g_signal_handler_disconnect(w.window, w.recenter_on_configure);
        if (w.recenter_on_state) g_signal_handler_disconnect(w.window, w.recenter_on_state);
    }
    if (w.recenter_timeout) g_source_remove(w.recenter_timeout);
    w.recenter_on_configure = 0;
    w.recenter_on_state = 0;
    w.recenter_timeout = 0;
    w.recenter_size.reset();
}

// Whether the window manager shows the window in the normal state at this size.
bool shown_at(WindowState& w, std::pair<int, int> size) {
    GdkWindow* gdk = w.window ? gtk_widget_get_window(GTK_WIDGET(w.window)) : nullptr;
    if (!gdk || (gdk_window_get_state(gdk) & kOtherFrame) != 0) return false;
    return gdk_window_get_width(gdk) == size.first && gdk_window_get_height(gdk) == size.second;
}

gboolean recenter_when_shown(GtkWidget*, GdkEvent*, gpointer data) {
    auto w = static_cast<WeakWindow*>(data)->lock();
    if (!w || !w->recenter_size || !shown_at(*w, *w->recenter_size)) return FALSE;
    // Copied out first, because stop_recentering clears recenter_size. Stopping before the move
    // also keeps the configure event it causes from centering again.
    auto size = *w->recenter_size;
    stop_recentering(*w);
    place_centered(*w, size.first, size.second);
    return FALSE;
}

gboolean recenter_bound_reached(gpointer data) {
    if (auto w = static_cast<WeakWindow*>(data)->lock()) {
        // Otherwise stop_recentering would try to remove the source that is running now.
        w->recenter_timeout = 0;  // this source ends by returning
        stop_recentering(*w);
    }
    return G_SOURCE_REMOVE;
}

// Each handler owns a weak pointer on the heap, freed when it is disconnected. Being weak, it does
// not keep the state of a closed window alive.
gulong connect_recenter(const std::shared_ptr<WindowState>& s, const char* signal) {
    return g_signal_connect_data(s->window, signal, G_CALLBACK(recenter_when_shown), new WeakWindow(s),
                                 [](gpointer p, GClosure*) { delete static_cast<WeakWindow*>(p); }, GConnectFlags(0));
}

}  // namespace

void note_requested_size(WindowState& w, int width, int height) { w.requested_size.emplace(width, height); }

void center_window(const std::shared_ptr<WindowState>& s) {
    WindowState& w = *s;
    std::optional<std::pair<int, int>> requested = w.requested_size;
    // A requested size is used once; a later call without a new request goes by the window's real
    // size.
    w.requested_size.reset();
    // A new call replaces the waiting one, so at most one set of handlers and timer exists.
    stop_recentering(w);
    int width = 0, height = 0;
    if (requested) {
        width = requested->first;
        height = requested->second;
    } else {
        gtk_window_get_size(w.window, &width, &height);
    }
    place_centered(w, width, height);
    // With 800 x 600 asked for on a maximized window, shown_at is false, so the handlers below
    // wait for the normal state at that size.
    if (!requested || shown_at(w, *requested)) return;
    w.recenter_size = requested;
    w.recenter_on_configure = connect_recenter(s, "configure-event");
    w.recenter_on_state = connect_recenter(s, "window-state-event");
    w.recenter_timeout = g_timeout_add_full(G_PRIORITY_DEFAULT, kRecenterBoundMs, recenter_bound_reached,
                                            new WeakWindow(s), [](gpointer p) { delete static_cast<WeakWindow*>(p); });
}

}  // namespace wvl::detail
