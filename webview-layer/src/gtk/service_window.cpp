// The "window" service: what a page may learn about windows and monitors,
// and one toggle. Every command is about the calling window unless the
// argument `label` names another open one ("window not found" otherwise).
//
// Sizes and positions are in physical pixels (logical times the scale factor):
//   size {width, height}, position {x, y}
//   monitor {name (model or null), size, position, workArea {size, position}, scaleFactor}
// Commands:
//   title -> string; theme -> "light" | "dark"; scale_factor -> number
//   inner_size, outer_size -> size; inner_position, outer_position -> position
//   is_always_on_top, is_closable, is_decorated, is_enabled, is_focused,
//   is_fullscreen, is_maximizable, is_maximized, is_minimizable, is_minimized,
//   is_resizable, is_visible -> boolean
//   current_monitor, primary_monitor -> monitor or null
//   available_monitors -> [monitor]
//   monitor_from_point {x, y} (physical) -> the monitor holding the point, or null
//   cursor_position -> position of the pointer on the screen
//   get_all_windows -> [label] of every open window
//   internal_toggle_maximize -> null; maximizes or restores a resizable window
//   activity_name, scene_identifier: not supported on this platform
#include <gtk/gtk.h>

#include <cctype>
#include <cmath>

#include "app_state.hpp"
#include "service_args.hpp"
#include "services.hpp"

namespace wvl::detail {

namespace {

using nlohmann::json;

json size_json(double width, double height) { return {{"width", width}, {"height", height}}; }
json position_json(double x, double y) { return {{"x", x}, {"y", y}}; }

json monitor_json(GdkMonitor* monitor) {
    if (!monitor) return nullptr;
    GdkRectangle g{}, work{};
    gdk_monitor_get_geometry(monitor, &g);
    gdk_monitor_get_workarea(monitor, &work);
    int s = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    return {{"name", model ? json(model) : json(nullptr)},
            {"size", size_json(g.width * s, g.height * s)},
            {"position", position_json(g.x * s, g.y * s)},
            {"workArea", {{"size", size_json(work.width * s, work.height * s)},
                          {"position", position_json(work.x * s, work.y * s)}}},
            {"scaleFactor", s}};
}

GdkDisplay* display_of(const WindowState& w) { return gtk_widget_get_display(GTK_WIDGET(w.window)); }
GdkWindow* gdk_of(const WindowState& w) { return gtk_widget_get_window(GTK_WIDGET(w.window)); }
int scale_of(const WindowState& w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w.window)); }

bool has_state(const WindowState& w, GdkWindowState flag) {
    GdkWindow* gdk = gdk_of(w);
    return gdk && (gdk_window_get_state(gdk) & flag);
}

// ---- simple queries: one table entry each

template <bool (*Query)(WindowState&)>
void flag(ServiceCall& c) {
    with_target_window(c, [&](WindowState& w) { c.call.resolve(Query(w)); });
}

bool always_on_top(WindowState& w) { return has_state(w, GDK_WINDOW_STATE_ABOVE); }
bool closable(WindowState& w) { return gtk_window_get_deletable(w.window); }
bool decorated(WindowState& w) { return gtk_window_get_decorated(w.window); }
bool enabled(WindowState& w) { return gtk_widget_get_sensitive(GTK_WIDGET(w.window)); }
bool focused(WindowState& w) { return gtk_window_is_active(w.window); }
bool fullscreen(WindowState& w) { return has_state(w, GDK_WINDOW_STATE_FULLSCREEN); }
bool maximized(WindowState& w) { return gtk_window_is_maximized(w.window); }
bool minimized(WindowState& w) { return has_state(w, GDK_WINDOW_STATE_ICONIFIED); }
// GTK maximizes exactly the resizable windows.
bool resizable(WindowState& w) { return gtk_window_get_resizable(w.window); }
bool visible(WindowState& w) { return gtk_widget_get_visible(GTK_WIDGET(w.window)); }
// GTK has no switch for minimizing: the window manager offers it to every
// normal window.
bool minimizable(WindowState& w) { return gtk_window_get_type_hint(w.window) == GDK_WINDOW_TYPE_HINT_NORMAL; }

void title(ServiceCall& c) {
    with_target_window(c, [&](WindowState& w) {
        const char* t = gtk_window_get_title(w.window);
        c.call.resolve(t ? t : "");
    });
}

// Dark when the settings ask for the dark variant or the theme is a dark one
// ("Adwaita-dark", "Adwaita:dark").
void theme(ServiceCall& c) {
    with_target_window(c, [&](WindowState& w) {
        gboolean prefer_dark = FALSE;
        gchar* raw_name = nullptr;
        g_object_get(gtk_widget_get_settings(GTK_WIDGET(w.window)), "gtk-application-prefer-dark-theme", &prefer_dark,
                     "gtk-theme-name", &raw_name, nullptr);
        base::GStr name(raw_name);
        std::string lower = name ? name.get() : "";
        for (char& ch : lower) ch = char(std::tolower(static_cast<unsigned char>(ch)));
        bool dark = prefer_dark || lower.ends_with("-dark") || lower.ends_with(":dark");
        c.call.resolve(dark ? "dark" : "light");
    });
}

void scale_factor(ServiceCall& c) {
    with_target_window(c, [&](WindowState& w) { c.call.resolve(scale_of(w)); });
}

void inner_size(ServiceCall& c) {
    with_target_window(c, [&](WindowState& w) {
        int width = 0, height = 0, s = scale_of(w);
        gtk_window_get_size(w.window, &width, &height);
        c.call.resolve(size_json(width * s, height * s));
    });
}

// The frame with the window manager's decorations; the client area while
// the window is not on screen.
GdkRectangle frame_of(WindowState& w) {
    GdkRectangle frame{};
    if (GdkWindow* gdk = gdk_of(w)) {
        gdk_window_get_frame_extents(gdk, &frame);
    } else {
        gtk_window_get_position(w.window, &frame.x, &frame.y);
        gtk_window_get_size(w.window, &frame.width, &frame.height);
    }
    return frame;
}

void outer_size(ServiceCall& c) {
    with_target_window(c, [&](WindowState& w) {
        GdkRectangle f = frame_of(w);
        int s = scale_of(w);
        c.call.resolve(size_json(f.width * s, f.height * s));
    });
}

void outer_position(ServiceCall& c) {
    with_target_window(c, [&](WindowState& w) {
        GdkRectangle f = frame_of(w);
        int s = scale_of(w);
        c.call.resolve(position_json(f.x * s, f.y * s));
    });
}

void inner_position(ServiceCall& c) {
    with_target_window(c, [&](WindowState& w) {
        int x = 0, y = 0, s = scale_of(w);
        if (GdkWindow* gdk = gdk_of(w)) {
            gdk_window_get_origin(gdk, &x, &y);
        } else {
            gtk_window_get_position(w.window, &x, &y);
        }
        c.call.resolve(position_json(x * s, y * s));
    });
}

void current_monitor(ServiceCall& c) {
    with_target_window(c, [&](WindowState& w) {
        GdkWindow* gdk = gdk_of(w);
        c.call.resolve(monitor_json(gdk ? gdk_display_get_monitor_at_window(display_of(w), gdk) : nullptr));
    });
}

void primary_monitor(ServiceCall& c) {
    with_target_window(c, [&](WindowState& w) { c.call.resolve(monitor_json(gdk_display_get_primary_monitor(display_of(w)))); });
}

void available_monitors(ServiceCall& c) {
    with_target_window(c, [&](WindowState& w) {
        GdkDisplay* display = display_of(w);
        json out = json::array();
        for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i)
            out.push_back(monitor_json(gdk_display_get_monitor(display, i)));
        c.call.resolve(out);
    });
}

// The monitor whose physical rectangle holds (x, y), if any.
GdkMonitor* monitor_at(GdkDisplay* display, double x, double y) {
    for (int i = 0, n = gdk_display_get_n_monitors(display); i < n; ++i) {
        GdkMonitor* m = gdk_display_get_monitor(display, i);
        GdkRectangle g{};
        gdk_monitor_get_geometry(m, &g);
        int s = gdk_monitor_get_scale_factor(m);
        if (x >= g.x * s && x < (g.x + g.width) * s && y >= g.y * s && y < (g.y + g.height) * s) return m;
    }
    return nullptr;
}

void monitor_from_point(ServiceCall& c) {
    auto x = read_number(c.args, c.command, "x");
    if (!x) return c.call.reject(x.error());
    auto y = read_number(c.args, c.command, "y");
    if (!y) return c.call.reject(y.error());
    with_target_window(c, [&](WindowState& w) { c.call.resolve(monitor_json(monitor_at(display_of(w), *x, *y))); });
}

void cursor_position(ServiceCall& c) {
    with_target_window(c, [&](WindowState& w) {
        GdkDisplay* display = display_of(w);
        GdkSeat* seat = gdk_display_get_default_seat(display);
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer) return c.call.reject("no pointer device");
        int x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        GdkMonitor* m = gdk_display_get_monitor_at_point(display, x, y);
        int s = m ? gdk_monitor_get_scale_factor(m) : 1;
        c.call.resolve(position_json(x * s, y * s));
    });
}

void get_all_windows(ServiceCall& c) {
    json out = json::array();
    std::lock_guard lock(c.app.windows_mutex);
    for (const auto& [label, w] : c.app.windows)
        if (!w->closed) out.push_back(label);
    c.call.resolve(out);
}

void internal_toggle_maximize(ServiceCall& c) {
    with_target_window(c, [&](WindowState& w) {
        if (gtk_window_get_resizable(w.window)) {
            if (gtk_window_is_maximized(w.window)) {
                gtk_window_unmaximize(w.window);
            } else {
                gtk_window_maximize(w.window);
            }
        }
        c.call.resolve(nullptr);
    });
}

void unsupported(ServiceCall& c) { c.call.reject("not supported on this platform"); }

}  // namespace

Service window_service() {
    return {"window",
            {
                {"activity_name", unsupported},
                {"available_monitors", available_monitors},
                {"current_monitor", current_monitor},
                {"cursor_position", cursor_position},
                {"get_all_windows", get_all_windows},
                {"inner_position", inner_position},
                {"inner_size", inner_size},
                {"internal_toggle_maximize", internal_toggle_maximize},
                {"is_always_on_top", flag<always_on_top>},
                {"is_closable", flag<closable>},
                {"is_decorated", flag<decorated>},
                {"is_enabled", flag<enabled>},
                {"is_focused", flag<focused>},
                {"is_fullscreen", flag<fullscreen>},
                {"is_maximizable", flag<resizable>},
                {"is_maximized", flag<maximized>},
                {"is_minimizable", flag<minimizable>},
                {"is_minimized", flag<minimized>},
                {"is_resizable", flag<resizable>},
                {"is_visible", flag<visible>},
                {"monitor_from_point", monitor_from_point},
                {"outer_position", outer_position},
                {"outer_size", outer_size},
                {"primary_monitor", primary_monitor},
                {"scale_factor", scale_factor},
                {"scene_identifier", unsupported},
                {"theme", theme},
                {"title", title},
            }};
}

}  // namespace wvl::detail
