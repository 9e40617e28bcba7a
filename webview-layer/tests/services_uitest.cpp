// The window, webview, image and menu services from pages in real windows.
#include <gtk/gtk.h>

#include "ui_fixture.hpp"

namespace {

using nlohmann::json;
using namespace wvltest;

// The menu test compares the body's whole text with "services", so extra text or whitespace in
// this page would break it.
const char* const kIndex = "<!doctype html><html><body style='margin:0'><p>services</p></body></html>";

// Builds the full command keys, such as "plugin:window|title", that ctx() opens to the test pages.
// A command newly used by a test must be added here too, or the access table has no entry for it.
std::vector<std::string> keys() {
    std::vector<std::string> out;
    const std::pair<const char*, std::vector<const char*>> services[] = {
        {"window", {"title", "inner_size", "outer_size", "is_maximized", "internal_toggle_maximize", "get_all_windows",
                    "available_monitors", "primary_monitor", "current_monitor", "monitor_from_point",
                    "scale_factor", "is_visible", "activity_name"}},
        {"webview", {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"}},
        {"image", {"new", "from_bytes", "rgba", "size"}},
        {"resources", {"close"}},
        {"menu", {"new", "append", "insert", "items", "get", "remove", "remove_at", "is_checked", "set_checked",
                  "set_text", "text", "set_accelerator", "set_as_window_menu", "popup", "set_as_help_menu_for_nsapp"}},
        {"event", {"listen"}},
    };
    for (const auto& [service, commands] : services)
        for (const char* command : commands) out.push_back("plugin:" + std::string(service) + "|" + command);
    return out;
}

wvl::Context ctx(const char* id) { return context(id, access(keys()), assets({{"/index.html", kIndex}})); }

// Same shape as the answers of invoke(), which turns undefined into null. ok(nullptr) therefore
// matches a command that returns nothing as well as one that returns null.
json ok(json v) { return {{"ok", std::move(v)}}; }
json err(std::string text) { return {{"err", std::move(text)}}; }

GtkWindow* toplevel_of(const wvl::Window& w) { return GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(webview_of(w)))); }

// Waits until the command answers `want` (window state follows the window
// manager, not the call).
bool answers(const wvl::Window& w, const std::string& key, const json& want, const std::string& args = "{}") {
    // Each poll sends the command again, so use this with commands that only read: a toggle would
    // flip on every round. An invoke that gives no value compares unequal and is retried. `got`
    // keeps the last answer for the failure message.
    std::optional<json> got;
    bool done = spin_until([&] { return (got = invoke(w, key, args)) == want; }, 10);
    if (!done) ADD_FAILURE() << key << " answered " << (got ? got->dump() : "nothing") << ", want " << want;
    return done;
}

TEST(WindowService, AnswersAboutRealWindows) {
    // The body runs inside the app's setup step. A failed ASSERT leaves just this lambda, after
    // which run_app still exits with 0; the failure is recorded by GoogleTest and not by the exit
    // code.
    int code = run_app(ctx("wvl.test.window"), nullptr, [&](wvl::App app) {
        wvl::WindowBuilder b(app, "main", wvl::WindowUrl::local("/index.html"));
        // Built by hand because open() sets no title. The window opened by open() below therefore
        // answers with an empty one.
        b.title("Fenêtre").inner_size(400, 300);
        auto built = b.build();
        ASSERT_TRUE(built.ok()) << built.error().text;
        auto w = *built;
        // The view starts with an empty document that may already be complete, so the path check
        // is what ties the wait to the real page.
        wait_value(w, "document.readyState === 'complete' && location.pathname === '/index.html' ? 1 : undefined");
        auto other = open(app, "other", "/index.html");

        EXPECT_EQ(invoke(w, "plugin:window|title", "{}"), ok("Fenêtre"));
        // A label in the arguments picks another window; without one, the command is about the
        // window that called it.
        EXPECT_EQ(invoke(w, "plugin:window|title", "{label: 'other'}"), ok(""));
        EXPECT_EQ(invoke(w, "plugin:window|title", "{label: 'nobody'}"), err("window not found"));
        EXPECT_EQ(invoke(w, "plugin:window|get_all_windows", "{}"), ok({"main", "other"}));
        EXPECT_EQ(invoke(w, "plugin:window|is_visible", "{}"), ok(true));
        // The test expects a display with scale factor 1 and fails here on a scaled one.
        EXPECT_EQ(invoke(w, "plugin:window|scale_factor", "{}"), ok(1));
        EXPECT_EQ(invoke(w, "plugin:window|activity_name", "{}"), err("not supported on this platform"));

        EXPECT_EQ(invoke(w, "plugin:window|inner_size", "{}"), ok({{"width", 400}, {"height", 300}}));
        ASSERT_TRUE(w.set_inner_size(520, 340).ok());
        // The resize is carried out by the window manager after the call returns, so the new size
        // is polled for. Once it has arrived, the sizes below can be compared directly.
        answers(w, "plugin:window|inner_size", ok({{"width", 520}, {"height", 340}}));
        // The page fills the client area; the frame is at least as large.
        EXPECT_EQ(invoke(w, "plugin:webview|webview_size", "{}"), ok({{"width", 520}, {"height", 340}}));
        // The page starts at the very top because this window has no menu bar. The menu test
        // checks that y grows once there is one.
        EXPECT_EQ(invoke(w, "plugin:webview|webview_position", "{}"), ok({{"x", 0}, {"y", 0}}));
        auto outer = invoke(w, "plugin:window|outer_size", "{}");
        ASSERT_TRUE(outer && outer->contains("ok")) << (outer ? outer->dump() : "");
        // How much the frame adds depends on the window manager and may be nothing, hence a lower
        // bound.
        EXPECT_GE((*outer)["ok"]["width"].get<int>(), 520);
        EXPECT_GE((*outer)["ok"]["height"].get<int>(), 340);

        EXPECT_EQ(invoke(w, "plugin:window|is_maximized", "{}"), ok(false));
        EXPECT_EQ(invoke(w, "plugin:window|internal_toggle_maximize", "{}"), ok(nullptr));
        // Has to settle before the next toggle, which acts on the state the window has by then.
        // The check on the other window shows that the toggle touched the caller alone.
        answers(w, "plugin:window|is_maximized", ok(true));
        EXPECT_EQ(invoke(other, "plugin:window|is_maximized", "{}"), ok(false));
        EXPECT_EQ(invoke(w, "plugin:window|internal_toggle_maximize", "{}"), ok(nullptr));
        answers(w, "plugin:window|is_maximized", ok(false));

        EXPECT_EQ(invoke(w, "plugin:webview|get_all_webviews", "{}"),
                  ok(json::parse(R"([{"label": "main", "windowLabel": "main"},
                                     {"label": "other", "windowLabel": "other"}])")));
    });
    EXPECT_EQ(code, 0);
}

TEST(WindowService, Monitors) {
    int code = run_app(ctx("wvl.test.monitors"), nullptr, [&](wvl::App app) {
        auto w = open(app, "main", "/index.html");
        auto all = invoke(w, "plugin:window|available_monitors", "{}");
        ASSERT_TRUE(all && (*all)["ok"].is_array() && !(*all)["ok"].empty()) << (all ? all->dump() : "");
        json first = (*all)["ok"][0];
        EXPECT_GT(first["size"]["width"].get<int>(), 0);
        EXPECT_EQ(first["scaleFactor"], 1);
        // Holds where the first listed monitor is also the primary one and the one showing the
        // window, as on a display with a single screen.
        EXPECT_EQ(invoke(w, "plugin:window|primary_monitor", "{}"), ok(first));
        EXPECT_EQ(invoke(w, "plugin:window|current_monitor", "{}"), ok(first));
        int x = first["position"]["x"].get<int>(), y = first["position"]["y"].get<int>();
        // One pixel inside the monitor's top left corner: a monitor at 0, 0 is asked for with {x:
        // 1, y: 1}.
        EXPECT_EQ(invoke(w, "plugin:window|monitor_from_point",
                         "{x: " + std::to_string(x + 1) + ", y: " + std::to_string(y + 1) + "}"),
                  ok(first));
        // A point outside the monitors gives null and not the nearest monitor, which is what GDK's
        // own lookup by point may return.
        EXPECT_EQ(invoke(w, "plugin:window|monitor_from_point", "{x: -100000, y: 0}"), ok(nullptr));
        EXPECT_EQ(invoke(w, "plugin:window|monitor_from_point", "{x: 1}"),
                  err("invalid args `y` for command `monitor_from_point`: command monitor_from_point missing "
                      "required key y"));
    });
    EXPECT_EQ(code, 0);
}

TEST(WebviewService, TogglesTheInspector) {
    int code = run_app(ctx("wvl.test.devtools"), nullptr, [&](wvl::App app) {
        auto w = open(app, "main", "/index.html");
        WebKitWebInspector* inspector = webkit_web_view_get_inspector(webview_of(w));
        EXPECT_EQ(invoke(w, "plugin:webview|internal_toggle_devtools", "{}"), ok(nullptr));
        // The inspector has a web view only while it is open, and it opens and closes
        // asynchronously. Waiting here also makes sure that the second toggle finds it open.
        EXPECT_TRUE(spin_until([&] { return webkit_web_inspector_get_web_view(inspector) != nullptr; }, 20));
        EXPECT_EQ(invoke(w, "plugin:webview|internal_toggle_devtools", "{}"), ok(nullptr));
        EXPECT_TRUE(spin_until([&] { return webkit_web_inspector_get_web_view(inspector) == nullptr; }, 20));
    });
    EXPECT_EQ(code, 0);
}

// Typed arrays from the page reach the image service as bytes.
TEST(ImageService, RoundTripFromThePage) {
    int code = run_app(ctx("wvl.test.image"), nullptr, [&](wvl::App app) {
        auto w = open(app, "main", "/index.html");
        // 1 x 2 pixels at four bytes each match the eight bytes given. Unequal sides would reveal
        // a swap of width and height in the size answer below.
        auto rid = invoke(w, "plugin:image|new", "{rgba: new Uint8Array([1, 2, 3, 4, 5, 6, 7, 8]), width: 1, height: 2}");
        ASSERT_TRUE(rid && (*rid)["ok"].is_number()) << (rid ? rid->dump() : "");
        // Kept as text, since it is spliced into the JavaScript argument literals that follow.
        std::string r = (*rid)["ok"].dump();
        EXPECT_EQ(invoke(w, "plugin:image|rgba", "{rid: " + r + "}"), ok({1, 2, 3, 4, 5, 6, 7, 8}));
        EXPECT_EQ(invoke(w, "plugin:image|size", "{rid: " + r + "}"), ok({{"width", 1}, {"height", 2}}));
        EXPECT_EQ(invoke(w, "plugin:resources|close", "{rid: " + r + "}"), ok(nullptr));
        EXPECT_EQ(invoke(w, "plugin:image|size", "{rid: " + r + "}"), err("resource " + r + " not found"));

        // A 1 x 1 PNG.
        const char* png =
            "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
        // atob gives a string with one character per byte, and the mapping function turns those
        // characters back into the byte values of the typed array.
        auto decoded = invoke(w, "plugin:image|from_bytes",
                              std::string("{bytes: Uint8Array.from(atob('") + png + "'), c => c.charCodeAt(0))}");
        ASSERT_TRUE(decoded && (*decoded)["ok"].is_number()) << (decoded ? decoded->dump() : "");
        EXPECT_EQ(invoke(w, "plugin:image|size", "{rid: " + (*decoded)["ok"].dump() + "}"),
                  ok({{"width", 1}, {"height", 1}}));
    });
    EXPECT_EQ(code, 0);
}

// The GtkMenuBar the menu service put into the window, if any.
GtkWidget* menu_bar_of(GtkWindow* window) {
    // A GtkWindow holds a single child, so a menu bar and the page can share it only inside a box.
    // A child of another kind means that there is no bar, and the result is null.
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    if (!child || !GTK_IS_BOX(child)) return nullptr;
    GtkWidget* found = nullptr;
    GList* kids = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList* l = kids; l; l = l->next)
        if (GTK_IS_MENU_BAR(l->data)) found = GTK_WIDGET(l->data);
    // The caller owns the list but not the widgets in it, so just the list is freed.
    g_list_free(kids);
    return found;
}

// Gives the direct children in display order, for a menu bar as well as for a menu. The pointers
// are borrowed and may go stale when the menu changes, so fetch them again after an edit.
std::vector<GtkWidget*> items_of(GtkWidget* shell) {
    std::vector<GtkWidget*> out;
    GList* kids = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* l = kids; l; l = l->next) out.push_back(GTK_WIDGET(l->data));
    g_list_free(kids);
    return out;
}

// Reads the raw label with its mnemonic underscore, "_Open" and not "Open". Gives an empty string
// when the item has no plain label as its child.
std::string label_of(GtkWidget* item) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
    return child && GTK_IS_LABEL(child) ? gtk_label_get_label(GTK_LABEL(child)) : "";
}

// One long scenario whose steps build on each other: the ids, the order of the items, the check
// state and the list of clicks all carry over, so moving a step changes what the later ones must
// expect.
TEST(MenuService, BuildsEditsAndShowsMenus) {
    int code = run_app(ctx("wvl.test.menu"), nullptr, [&](wvl::App app) {
        auto w = open(app, "main", "/index.html");
        auto rid = [&](const std::string& args) {
            // Makes one menu resource and gives its id as text for use in later arguments. With no
            // answer it gives "0", so the test records the failure and carries on.
            auto made = invoke(w, "plugin:menu|new", args);
            EXPECT_TRUE(made && (*made)["ok"].contains("rid")) << args << ": " << (made ? made->dump() : "");
            return made ? (*made)["ok"]["rid"].dump() : "0";
        };
        std::string menu = rid("{kind: 'Menu'}");
        std::string open_item = rid("{kind: 'MenuItem', id: 'open', text: '&Open', accelerator: 'Ctrl+O'}");
        std::string wrap = rid("{kind: 'Check', id: 'wrap', text: 'Wrap'}");
        std::string sep = rid("{kind: 'Predefined', item: 'Separator'}");
        // The check item must already exist, because its id is written into the submenu's list of
        // items.
        std::string view = rid("{kind: 'Submenu', id: 'view', text: 'View', items: [" + wrap + "]}");
        auto call = [&](const char* command, const std::string& args) {
            return invoke(w, std::string("plugin:menu|") + command, args);
        };
        auto handle = [](const std::string& r, const char* id, const char* kind) {
            return json{{"rid", std::stoi(r)}, {"id", id}, {"kind", kind}};
        };

        EXPECT_EQ(call("append", "{rid: " + menu + ", items: [" + open_item + ", " + sep + "]}"), ok(nullptr));
        // `items` may be one id as well as an array. Appending gave open, separator; inserting at
        // position 1 puts the submenu between them. The separator was made without an id and is
        // listed as "separator".
        EXPECT_EQ(call("insert", "{rid: " + menu + ", items: " + view + ", position: 1}"), ok(nullptr));
        EXPECT_EQ(call("items", "{rid: " + menu + "}"),
                  ok({handle(open_item, "open", "MenuItem"), handle(view, "view", "Submenu"),
                      handle(sep, "separator", "Predefined")}));
        // The check item sits inside the submenu, so the lookup has to search below the top level.
        // An unknown id gives null and no error.
        EXPECT_EQ(call("get", "{rid: " + menu + ", id: 'wrap'}"), ok(handle(wrap, "wrap", "Check")));
        EXPECT_EQ(call("get", "{rid: " + menu + ", id: 'none'}"), ok(nullptr));

        EXPECT_EQ(call("is_checked", "{rid: " + wrap + "}"), ok(false));
        EXPECT_EQ(call("set_checked", "{rid: " + wrap + ", checked: true}"), ok(nullptr));
        EXPECT_EQ(call("is_checked", "{rid: " + wrap + "}"), ok(true));

        // Refusals.
        EXPECT_EQ(call("is_checked", "{rid: " + open_item + "}"),
                  err("resource " + open_item + " is not a check menu item"));
        EXPECT_EQ(call("append", "{rid: " + view + ", items: [" + view + "]}"),
                  err("resource " + view + " would contain itself"));
        // The refused appends must leave the menu as it was: the bar below still has three items.
        EXPECT_EQ(call("append", "{rid: " + menu + ", items: [" + menu + "]}"),
                  err("resource " + menu + " is a menu and cannot be a menu's item"));
        EXPECT_EQ(call("items", "{rid: 4242}"), err("resource 4242 not found"));
        EXPECT_EQ(call("set_accelerator", "{rid: " + open_item + ", accelerator: 'Ctrl+Nope'}"),
                  err("invalid accelerator `Ctrl+Nope`: unknown key `Nope`"));
        EXPECT_EQ(call("set_as_help_menu_for_nsapp", "{rid: " + menu + "}"), err("not supported on this platform"));

        // As the window's menu bar, above the page, which keeps working.
        EXPECT_EQ(call("set_as_window_menu", "{rid: " + menu + "}"), ok(nullptr));
        GtkWidget* bar = menu_bar_of(toplevel_of(w));
        ASSERT_NE(bar, nullptr);
        ASSERT_EQ(items_of(bar).size(), 3u);
        // The "&" that marks the mnemonic in the page's text becomes GTK's "_".
        EXPECT_EQ(label_of(items_of(bar)[0]), "_Open");
        // The page moves down only when GTK lays the window out again, so its position is polled
        // for.
        ASSERT_TRUE(spin_until([&] {
            auto pos = invoke(w, "plugin:webview|webview_position", "{}");
            return pos && (*pos)["ok"]["y"].get<int>() > 0;
        }, 10));
        // The page's content is still there after the bar has been put above it.
        EXPECT_EQ(eval(w, "document.body.textContent"), json("services"));

        // Changes reach the widgets; a click reaches the page as an event.
        EXPECT_EQ(call("set_text", "{rid: " + open_item + ", text: 'Open &Recent'}"), ok(nullptr));
        // Reads from the same bar widget as before, so the new text must have reached the menu on
        // display without setting it again.
        EXPECT_EQ(label_of(items_of(bar)[0]), "Open _Recent");
        // Registering the listener is asynchronous. The wait below keeps the click from being sent
        // before the page listens, and the trailing 0 gives eval a plain value in place of a
        // promise.
        eval(w, "window.__clicks = []; __WVL__.event.listen('menu', e => window.__clicks.push(e.payload))"
                ".then(() => window.__listening = true); 0");
        ASSERT_TRUE(wait_value(w, "window.__listening"));
        GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(items_of(bar)[1]));
        ASSERT_NE(submenu, nullptr);
        GtkWidget* wrap_view = items_of(submenu).at(0);
        // Cleared if the widget goes: changes next to it must leave it be.
        g_object_add_weak_pointer(G_OBJECT(wrap_view), reinterpret_cast<gpointer*>(&wrap_view));
        // The item was checked before the bar existed, so its widget had to take over the stored
        // state.
        EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(wrap_view)));
        // Activating a GtkCheckMenuItem flips it, here from checked to unchecked. The page gets
        // the item's id as the payload, and the stored state must follow the widget.
        gtk_menu_item_activate(GTK_MENU_ITEM(wrap_view));
        EXPECT_EQ(wait_value(w, "window.__clicks.length ? window.__clicks : undefined"), json({"wrap"}));
        EXPECT_EQ(call("is_checked", "{rid: " + wrap + "}"), ok(false));
        // Setting it from the page is no click.
        EXPECT_EQ(call("set_checked", "{rid: " + wrap + ", checked: true}"), ok(nullptr));
        EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(wrap_view)));
        // GTK's own setter for check items emits the same activate signal as a click, so a change
        // made by the page must be told apart from one made by the user. The list still holds one
        // entry.
        EXPECT_EQ(eval(w, "window.__clicks"), json({"wrap"}));

        EXPECT_EQ(call("remove", "{rid: " + menu + ", item: " + sep + "}"), ok(nullptr));
        // From open, view, separator, the first removal leaves open, view. Removing position 0
        // answers with the open item and leaves view. Position 5 is past the end and gives null.
        EXPECT_EQ(call("remove_at", "{rid: " + menu + ", position: 0}"), ok(handle(open_item, "open", "MenuItem")));
        EXPECT_EQ(call("remove_at", "{rid: " + menu + ", position: 5}"), ok(nullptr));
        EXPECT_EQ(call("items", "{rid: " + menu + "}"), ok({handle(view, "view", "Submenu")}));
        EXPECT_EQ(items_of(bar).size(), 1u);
        // Still set, so the removals beside the submenu did not destroy and rebuild the widgets
        // inside it.
        ASSERT_NE(wrap_view, nullptr);

        // A context menu at the pointer; its items click like the bar's.
        EXPECT_EQ(call("popup", "{rid: " + view + "}"), ok(nullptr));
        // GTK owns this list, so it is not freed. Submenus of the bar are attached to their menu
        // items and not to the window, which leaves the context menu as the single entry.
        GList* menus = gtk_menu_get_for_attach_widget(GTK_WIDGET(toplevel_of(w)));
        ASSERT_EQ(g_list_length(menus), 1u);
        GtkWidget* popup = GTK_WIDGET(menus->data);
        EXPECT_TRUE(gtk_widget_get_visible(popup));
        gtk_menu_item_activate(GTK_MENU_ITEM(items_of(popup).at(0)));
        // Activating an item from code does not close the menu, so it is closed by hand. The menu
        // must then detach from the window, which is waited for below.
        gtk_menu_shell_deactivate(GTK_MENU_SHELL(popup));
        EXPECT_EQ(wait_value(w, "window.__clicks.length >= 2 ? window.__clicks : undefined"), json({"wrap", "wrap"}));
        EXPECT_TRUE(spin_until([&] { return gtk_menu_get_for_attach_widget(GTK_WIDGET(toplevel_of(w))) == nullptr; }));
        EXPECT_EQ(call("is_checked", "{rid: " + wrap + "}"), ok(false));
        // The popup and the bar show the same item through separate widgets. The click in the
        // popup unchecked it, and the bar's widget has to follow.
        EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(wrap_view)));
        // The weak pointer refers to a local variable. Left in place, GObject would write to it
        // when the widget is destroyed, after this function has returned.
        g_object_remove_weak_pointer(G_OBJECT(wrap_view), reinterpret_cast<gpointer*>(&wrap_view));

        // Closed items stay in their menus; the page can no longer name them.
        EXPECT_EQ(invoke(w, "plugin:resources|close", "{rid: " + wrap + "}"), ok(nullptr));
        EXPECT_EQ(call("text", "{rid: " + wrap + "}"), err("resource " + wrap + " not found"));
        // Listing the submenu makes the closed item reachable again under its old id, which is why
        // the same text command fails before this line and succeeds after it.
        EXPECT_EQ(call("items", "{rid: " + view + "}"), ok({handle(wrap, "wrap", "Check")}));
        EXPECT_EQ(call("text", "{rid: " + wrap + "}"), ok("Wrap"));
    });
    EXPECT_EQ(code, 0);
}

}  // namespace
