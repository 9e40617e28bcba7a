// The "webview" service. Every window holds one web view under the window's
// own label; a command is about the calling one unless `label` names another.
//
//   get_all_webviews          -> [{label, windowLabel}]
//   internal_toggle_devtools  -> null; opens the web inspector, or closes it when open
//   webview_position          -> {x, y}           within its window, physical pixels
//   webview_size              -> {width, height}  physical pixels
#include <webkit2/webkit2.h>

#include "app_state.hpp"
#include "service_args.hpp"
#include "services.hpp"

namespace wvl::detail {

namespace {

using nlohmann::json;


int scale_of(const WindowState& w) { return gtk_widget_get_scale_factor(GTK_WIDGET(w.webview)); }

void get_all_webviews(ServiceCall& c) {
    json out = json::array();
    std::lock_guard lock(c.app.windows_mutex);
    for (const auto& [label, w] : c.app.windows)
        if (!w->closed && w->webview) out.push_back({{"label", label}, {"windowLabel", label}});
    c.call.resolve(out);
}

void internal_toggle_devtools(ServiceCall& c) {
    with_target_window(c, [&](WindowState& w) {
        WebKitSettings* settings = webkit_web_view_get_settings(w.webview);
        if (!webkit_settings_get_enable_developer_extras(settings))
            webkit_settings_set_enable_developer_extras(settings, TRUE);
        WebKitWebInspector* inspector = webkit_web_view_get_inspector(w.webview);  // owned by the view
        // The inspector has a view of its own only while it is shown.
        if (webkit_web_inspector_get_web_view(inspector)) {
            webkit_web_inspector_close(inspector);
        } else {
            webkit_web_inspector_show(inspector);
        }
        c.call.resolve(nullptr);
    });
}

void webview_position(ServiceCall& c) {
    with_target_window(c, [&](WindowState& w) {
        int x = 0, y = 0, s = scale_of(w);
        if (!gtk_widget_translate_coordinates(GTK_WIDGET(w.webview), GTK_WIDGET(w.window), 0, 0, &x, &y)) x = y = 0;
        c.call.resolve({{"x", x * s}, {"y", y * s}});
    });
}

void webview_size(ServiceCall& c) {
    with_target_window(c, [&](WindowState& w) {
        int s = scale_of(w);
        int width = gtk_widget_get_allocated_width(GTK_WIDGET(w.webview));
        int height = gtk_widget_get_allocated_height(GTK_WIDGET(w.webview));
        c.call.resolve({{"width", width * s}, {"height", height * s}});
    });
}

}  // namespace

Service webview_service() {
    return {"webview",
            {
                {"get_all_webviews", get_all_webviews},
                {"internal_toggle_devtools", internal_toggle_devtools},
                {"webview_position", webview_position},
                {"webview_size", webview_size},
            }};
}

}  // namespace wvl::detail
