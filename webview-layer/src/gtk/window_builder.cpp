/*
 * Collects the settings of a new window and turns them into a GTK window holding a WebKit view.
 * The setters only store values; build() moves to the main thread, where build_on_main checks
 * everything, creates the widgets, connects them, enters the window in the application's map and
 * then loads the page. All checks come before the first widget is made, so a refused build leaves
 * nothing to undo.
 */
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cmath>
#include <optional>

#include "app_state.hpp"
#include "ipc.hpp"
#include "page_api.hpp"
#include "window_signals.hpp"
#include "weburl/url.hpp"

namespace wvl {

// The constructor fills the first three fields by position, so their order matters. The rest keep
// these defaults unless a setter changes them.
struct WindowBuilder::Spec {
    App app;
    std::string label;
    WindowUrl url;
    std::string title;
    std::optional<std::pair<double, double>> inner_size;
    std::optional<std::pair<double, double>> min_inner_size;
    bool maximized = false;
    bool visible = true;
    bool focused = true;
    bool decorations = true;
    bool drag_drop_handler = true;
    std::vector<std::string> init_scripts;
    std::optional<Icon> icon;
};

WindowBuilder::WindowBuilder(App app, std::string label, WindowUrl url)
    : spec_(std::make_unique<Spec>(Spec{std::move(app), std::move(label), std::move(url)})) {}
// Defined here because destroying the unique_ptr needs the complete Spec.
WindowBuilder::~WindowBuilder() = default;

WindowBuilder& WindowBuilder::title(std::string title) { spec_->title = std::move(title); return *this; }
// Sizes are stored as given and checked only in build_on_main, so a bad value shows up as an error
// from build().
WindowBuilder& WindowBuilder::inner_size(double w, double h) { spec_->inner_size = {w, h}; return *this; }
WindowBuilder& WindowBuilder::min_inner_size(double w, double h) { spec_->min_inner_size = {w, h}; return *this; }
WindowBuilder& WindowBuilder::maximized(bool on) { spec_->maximized = on; return *this; }
WindowBuilder& WindowBuilder::visible(bool on) { spec_->visible = on; return *this; }
WindowBuilder& WindowBuilder::focused(bool on) { spec_->focused = on; return *this; }
WindowBuilder& WindowBuilder::decorations(bool on) { spec_->decorations = on; return *this; }
WindowBuilder& WindowBuilder::drag_drop_handler(bool on) { spec_->drag_drop_handler = on; return *this; }
// Scripts add up and run in the order given, while the other setters overwrite the earlier value.
WindowBuilder& WindowBuilder::initialization_script(std::string s) { spec_->init_scripts.push_back(std::move(s)); return *this; }
WindowBuilder& WindowBuilder::icon(Icon icon) { spec_->icon = icon; return *this; }

namespace {

// Letters and digits are ASCII only, so any byte of a multi-byte UTF-8 character fails. "main-1"
// passes; "my window" fails on the space.
bool valid_label(std::string_view label) {
    if (label.empty()) return false;
    for (unsigned char c : label)
        if (!(g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
    return true;
}

// A size that was not set is valid. The upper bound keeps the later rounding well within int.
bool valid_size(const std::optional<std::pair<double, double>>& s) {
    return !s || (std::isfinite(s->first) && std::isfinite(s->second) && s->first > 0 && s->second > 0 &&
                  s->first < 1e6 && s->second < 1e6);
}

Result<base::GRef<GdkPixbuf>> pixbuf_of(const Icon& icon) {
    // Four bytes per pixel, so a 32 x 32 icon needs exactly 4096. The cast comes first so that the
    // product is computed in size_t.
    std::size_t want = std::size_t(icon.width) * icon.height * 4;
    if (icon.width == 0 || icon.height == 0 || icon.rgba.size() != want)
        return fail("invalid window icon: " + std::to_string(icon.rgba.size()) + " bytes for " +
                    std::to_string(icon.width) + " x " + std::to_string(icon.height) + " RGBA pixels");
    // g_bytes_new copies the pixels and the pixbuf keeps its own reference to them, so the icon's
    // buffer need not outlive this call.
    g_autoptr(GBytes) bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
    return base::GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, int(icon.width), int(icon.height), int(icon.width) * 4));
}

Result<std::string> page_address(const WindowUrl& url) {
    if (url.kind == WindowUrl::Kind::Local) return local_url(url.value);
    // Parsed only to refuse a bad address; the text goes on unchanged.
    auto parsed = weburl::parse(url.value);
    if (!parsed) return fail("invalid url `" + url.value + "`: " + parsed.error());
    return url.value;
}

base::GRef<WebKitUserContentManager> content_manager_for(const AppState& app, const WindowBuilder::Spec& spec) {
    auto manager = base::GRef<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // Each script runs in the top frame only, not in embedded frames, and before the page's own
    // scripts. WebKit runs them in the order they were added.
    auto add = [&](const std::string& source) {
        g_autoptr(WebKitUserScript) script =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(manager.get(), script);
    };
    // The page API comes first, so the program's scripts can use it.
    if (app.context.config.global_page_api)
        if (std::string api = detail::page_api_injection(); !api.empty()) add(api);
    for (const auto& s : spec.init_scripts) add(s);
    return manager;
}

Result<Window> build_on_main(const std::shared_ptr<AppState>& app, const WindowBuilder::Spec& spec) {
    if (!valid_label(spec.label))
        return fail("invalid window label `" + spec.label +
                    "`: labels may only hold alphanumeric characters, `-`, `/`, `:` and `_`");
    if (!valid_size(spec.inner_size) || !valid_size(spec.min_inner_size))
        return fail("invalid window size for `" + spec.label + "`");
    // gtk_application_add_window below needs a registered application.
    if (app->phase != LoopPhase::Running || !g_application_get_is_registered(G_APPLICATION(app->gtk_app.get())))
        return fail("windows can only be built while the event loop runs");
    {
        std::lock_guard lock(app->windows_mutex);
        // The map is keyed by label and its emplace would keep an older entry, so a duplicate has
        // to be refused here.
        if (app->windows.count(spec.label)) return fail("a window with the label `" + spec.label + "` already exists");
    }
    auto address = page_address(spec.url);
    if (!address) return base::err(address.error());

    std::optional<base::GRef<GdkPixbuf>> icon;
    // The builder's own icon wins over the application's default, and an empty default means no
    // icon at all. Only the chosen one is checked, so a bad default does no harm to a window with
    // its own icon.
    const Icon* icon_src = spec.icon ? &*spec.icon : (app->context.default_window_icon.rgba.empty() ? nullptr : &app->context.default_window_icon);
    if (icon_src) {
        auto pixbuf = pixbuf_of(*icon_src);
        if (!pixbuf) return base::err(pixbuf.error());
        icon = std::move(*pixbuf);
    }

    auto state = std::make_shared<WindowState>();
    state->label = spec.label;
    // Weak on the window's side: the application's map owns the states, and a strong pointer back
    // would form a cycle.
    state->app = app;
    state->content_manager = content_manager_for(*app, spec);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // Both properties can be set only at construction, which is why the content manager is made
    // beforehand.
    GtkWidget* webview = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app->web_context.get(),
                                                 "user-content-manager", state->content_manager.get(), nullptr));
    state->window = GTK_WINDOW(window);
    state->webview = WEBKIT_WEB_VIEW(webview);
    // The window now owns the view, so destroying the window destroys both.
    gtk_container_add(GTK_CONTAINER(window), webview);

    GtkWindow* w = state->window;
    gtk_window_set_title(w, spec.title.c_str());
    if (spec.inner_size)
        gtk_window_set_default_size(w, int(std::lround(spec.inner_size->first)), int(std::lround(spec.inner_size->second)));
    if (spec.min_inner_size) {
        GdkGeometry geometry{};
        geometry.min_width = int(std::lround(spec.min_inner_size->first));
        geometry.min_height = int(std::lround(spec.min_inner_size->second));
        gtk_window_set_geometry_hints(w, nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    // Decorations, icon and the maximized state are set while the window is still hidden, so it
    // first appears with them.
    gtk_window_set_decorated(w, spec.decorations);
    if (icon) gtk_window_set_icon(w, icon->get());
    if (spec.maximized) gtk_window_maximize(w);
    // Asks the window manager not to give focus on appearing when `focused` is off.
    gtk_window_set_focus_on_map(w, spec.focused);

    detail::attach_bridge(state);
    // Connected before the window is shown or the page loaded, so that the first configure, focus
    // and destroy events are not missed.
    detail::connect_window_signals(state);
    {
        std::lock_guard lock(app->windows_mutex);
        app->windows.emplace(state->label, state);
    }
    gtk_application_add_window(app->gtk_app.get(), w);

    // Showing a window does not show its children. The view is shown here even for a hidden
    // window, so that a later Window::show() brings up both.
    gtk_widget_show(webview);
    if (spec.focused) gtk_widget_grab_focus(webview);
    webkit_web_view_load_uri(state->webview, address->c_str());
    if (spec.visible) {
        // Presenting also raises the window and asks for focus, so an unfocused one is merely
        // shown.
        if (spec.focused) {
            gtk_window_present(w);
        } else {
            gtk_widget_show(window);
        }
    }
    return detail::Access::window(state);
}

}  // namespace

Result<Window> WindowBuilder::build() {
    auto app = detail::Access::state(spec_->app);
    if (!app) return fail("the application is gone");
    std::optional<Result<Window>> out;
    // The lambda borrows `app`, `out` and this builder, all of which live until the wait ends. The
    // spec is only read, so a second build() tries the same label again and fails while the first
    // window is open.
    auto posted = detail::run_on_main(*app->queue, [&] { out.emplace(build_on_main(app, *spec_)); });
    if (!posted) return base::err(posted.error());
    if (!out) return fail("the window could not be built");
    return std::move(*out);
}

}  // namespace wvl
