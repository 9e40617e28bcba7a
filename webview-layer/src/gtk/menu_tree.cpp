#include "menu_tree.hpp"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>

#include "app_state.hpp"
#include "events.hpp"

namespace wvl::detail {

namespace {

// ---- predefined items

// The web view's editing command of the edit items; null for the others.
const char* editing_command_of(PredefinedItem item) {
    switch (item) {
        case PredefinedItem::Copy: return WEBKIT_EDITING_COMMAND_COPY;
        case PredefinedItem::Cut: return WEBKIT_EDITING_COMMAND_CUT;
        case PredefinedItem::Paste: return WEBKIT_EDITING_COMMAND_PASTE;
        case PredefinedItem::SelectAll: return WEBKIT_EDITING_COMMAND_SELECT_ALL;
        case PredefinedItem::Undo: return WEBKIT_EDITING_COMMAND_UNDO;
        case PredefinedItem::Redo: return WEBKIT_EDITING_COMMAND_REDO;
        default: return nullptr;
    }
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = g_ascii_tolower(c);
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

std::optional<GdkModifierType> modifier_named(const std::string& name) {
    static const std::pair<std::string_view, GdkModifierType> kMods[] = {
        {"ctrl", GDK_CONTROL_MASK},         {"control", GDK_CONTROL_MASK},
        {"cmdorctrl", GDK_CONTROL_MASK},    {"commandorcontrol", GDK_CONTROL_MASK},
        {"cmdorcontrol", GDK_CONTROL_MASK}, {"commandorctrl", GDK_CONTROL_MASK},
        {"shift", GDK_SHIFT_MASK},          {"alt", GDK_MOD1_MASK},
        {"option", GDK_MOD1_MASK},          {"super", GDK_SUPER_MASK},
        {"cmd", GDK_SUPER_MASK},            {"command", GDK_SUPER_MASK},
        {"meta", GDK_SUPER_MASK},
    };
    for (const auto& [n, m] : kMods)
        if (n == name) return m;
    return std::nullopt;
}

guint key_named(std::string_view text) {
    if (g_utf8_validate(text.data(), gssize(text.size()), nullptr) &&
        g_utf8_strlen(text.data(), gssize(text.size())) == 1)
        return gdk_unicode_to_keyval(g_unichar_tolower(g_utf8_get_char(text.data())));
    std::string name = lower(text);
    if (name.size() >= 2 && name[0] == 'f' && std::all_of(name.begin() + 1, name.end(), [](char ch) { return g_ascii_isdigit(ch); })) {
        int n = std::atoi(name.c_str() + 1);
        if (n >= 1 && n <= 24) return GDK_KEY_F1 + guint(n - 1);
    }
    static const std::pair<std::string_view, guint> kKeys[] = {
        {"enter", GDK_KEY_Return},      {"return", GDK_KEY_Return},     {"escape", GDK_KEY_Escape},
        {"esc", GDK_KEY_Escape},        {"space", GDK_KEY_space},       {"tab", GDK_KEY_Tab},
        {"backspace", GDK_KEY_BackSpace}, {"delete", GDK_KEY_Delete},   {"insert", GDK_KEY_Insert},
        {"home", GDK_KEY_Home},         {"end", GDK_KEY_End},           {"pageup", GDK_KEY_Page_Up},
        {"pagedown", GDK_KEY_Page_Down}, {"up", GDK_KEY_Up},            {"down", GDK_KEY_Down},
        {"left", GDK_KEY_Left},         {"right", GDK_KEY_Right},       {"arrowup", GDK_KEY_Up},
        {"arrowdown", GDK_KEY_Down},    {"arrowleft", GDK_KEY_Left},    {"arrowright", GDK_KEY_Right},
        {"plus", GDK_KEY_plus},         {"minus", GDK_KEY_minus},       {"printscreen", GDK_KEY_Print},
    };
    for (const auto& [n, k] : kKeys)
        if (n == name) return k;
    guint key = gdk_keyval_from_name(std::string(text).c_str());
    return key == GDK_KEY_VoidSymbol ? 0 : key;
}

// Page labels mark mnemonics with '&'; GTK labels with '_'.
std::string gtk_text(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '&' && i + 1 < text.size() && text[i + 1] == '&') {
            out += '&';
            ++i;
        } else if (c == '&') {
            out += '_';
        } else if (c == '_') {
            out += "__";
        } else {
            out += c;
        }
    }
    return out;
}

// ---- widgets

// Set while the layer itself changes widgets: a check item set from code
// emits "activate" too, which is no click.
bool g_updating = false;

struct Updating {
    bool was = g_updating;
    Updating() { g_updating = true; }
    ~Updating() { g_updating = was; }
};

// Where a widget is shown: the window its actions are for, and that
// window's accelerator group when the widget is part of its menu bar.
struct Place {
    std::weak_ptr<WindowState> window;
    base::GRef<GtkAccelGroup> accel_group;
};

constexpr const char* kPlaceKey = "wvl-menu-place";
constexpr const char* kNodeKey = "wvl-menu-node";
constexpr const char* kLabelKey = "wvl-menu-label";
constexpr const char* kImageKey = "wvl-menu-image";
constexpr const char* kShownAccelKey = "wvl-menu-accel";
constexpr const char* kRootKey = "wvl-menu-root";
constexpr const char* kBoxKey = "wvl-menu-box";
constexpr const char* kAccelGroupKey = "wvl-menu-accel-group";

using WeakNode = std::weak_ptr<MenuNode>;

template <class T>
void drop(std::vector<T*>& list, T* p) {
    list.erase(std::remove(list.begin(), list.end(), p), list.end());
}

template <class Handler>
void connect_node(gpointer instance, const char* signal, Handler handler, const std::shared_ptr<MenuNode>& node) {
    g_signal_connect_data(instance, signal, G_CALLBACK(handler), new WeakNode(node),
                          [](gpointer p, GClosure*) { delete static_cast<WeakNode*>(p); }, GConnectFlags(0));
}

template <class T>
void set_owned(gpointer object, const char* key, T* value) {
    g_object_set_data_full(G_OBJECT(object), key, value, [](gpointer p) { delete static_cast<T*>(p); });
}

const Place* place_of(GtkWidget* w) { return static_cast<const Place*>(g_object_get_data(G_OBJECT(w), kPlaceKey)); }

void run_predefined(PredefinedItem item, const std::shared_ptr<WindowState>& w) {
    if (!w || w->closed || !w->window) return;
    auto app = app_of(*w);
    if (const char* command = editing_command_of(item)) {
        webkit_web_view_execute_editing_command(w->webview, command);
        return;
    }
    GtkWindow* window = w->window;
    switch (item) {
        case PredefinedItem::Minimize: gtk_window_iconify(window); break;
        case PredefinedItem::Maximize:
            if (gtk_window_is_maximized(window)) {
                gtk_window_unmaximize(window);
            } else {
                gtk_window_maximize(window);
            }
            break;
        case PredefinedItem::Fullscreen: {
            GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
            if (gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_FULLSCREEN)) {
                gtk_window_unfullscreen(window);
            } else {
                gtk_window_fullscreen(window);
            }
            break;
        }
        // These two end what the click came from: after the menu is done.
        case PredefinedItem::CloseWindow:
            if (app) app->queue->post({[w] { (void)Access::window(w).close(); }, {}});
            break;
        case PredefinedItem::Quit:
            if (app) app->queue->post({[app] { Access::app(app).exit(0); }, {}});
            break;
        case PredefinedItem::About:
            if (app)
                gtk_show_about_dialog(window, "program-name", app->context.config.product_name.c_str(), "version",
                                      app->context.config.version.c_str(), nullptr);
            break;
        default: break;
    }
}

void on_activate(GtkMenuItem* item, gpointer data) {
    if (g_updating) return;
    try {
        auto node = static_cast<WeakNode*>(data)->lock();
        if (!node) return;
        const Place* place = place_of(GTK_WIDGET(item));
        auto window = place ? place->window.lock() : nullptr;
        if (node->kind == MenuKind::Check) {
            node->checked = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item));
            refresh_views(*node);
        }
        if (node->kind == MenuKind::Predefined) return run_predefined(node->predefined, window);
        auto app = window ? app_of(*window) : nullptr;
        if (app) deliver_event(*app, "menu", node->id);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "wvl: menu click failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "wvl: menu click failed\n");
    }
}

void on_view_destroy(GtkWidget* widget, gpointer data) {
    if (auto node = static_cast<WeakNode*>(data)->lock()) drop(node->views, widget);
}

void on_shell_destroy(GtkWidget* widget, gpointer data) {
    if (auto node = static_cast<WeakNode*>(data)->lock()) drop(node->shells, GTK_MENU_SHELL(widget));
}

// Shows the node's fields on one of its widgets.
void apply(const MenuNode& node, GtkWidget* item) {
    Updating updating;
    gtk_widget_set_sensitive(item, node.enabled);
    auto* label = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(item), kLabelKey));
    if (!label) return;  // a separator
    gtk_label_set_text_with_mnemonic(GTK_LABEL(label), gtk_text(node.text).c_str());
    if (node.kind == MenuKind::Check)
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), node.checked);
    if (auto* image = static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(item), kImageKey))) {
        if (node.icon) {
            auto pixbuf = image_pixbuf(*node.icon);
            gtk_image_set_from_pixbuf(GTK_IMAGE(image), pixbuf.get());
        } else {
            gtk_image_clear(GTK_IMAGE(image));
        }
    }
    // In a menu bar the accelerator works through the window's group; a
    // context menu only shows it.
    const Place* place = place_of(item);
    auto* shown = static_cast<Accelerator*>(g_object_get_data(G_OBJECT(item), kShownAccelKey));
    Accelerator want = node.accelerator.value_or(Accelerator{});
    if (shown && *shown == want) return;
    if (place && place->accel_group) {
        if (shown && shown->key)
            gtk_widget_remove_accelerator(item, place->accel_group.get(), shown->key, shown->mods);
        if (want.key)
            gtk_widget_add_accelerator(item, "activate", place->accel_group.get(), want.key, want.mods,
                                       GTK_ACCEL_VISIBLE);
    } else {
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), want.key, want.mods);
    }
    set_owned(item, kShownAccelKey, new Accelerator(want));
}

void fill_shell(GtkMenuShell* shell, const std::shared_ptr<MenuNode>& node, const Place& place);

GtkWidget* build_view(const std::shared_ptr<MenuNode>& node, const Place& place) {
    GtkWidget* item;
    if (node->kind == MenuKind::Predefined && node->predefined == PredefinedItem::Separator) {
        item = gtk_separator_menu_item_new();
    } else {
        item = node->kind == MenuKind::Check ? gtk_check_menu_item_new() : gtk_menu_item_new();
        GtkWidget* label = gtk_accel_label_new("");
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
        g_object_set_data(G_OBJECT(item), kLabelKey, label);
        if (node->kind == MenuKind::Icon) {
            GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
            GtkWidget* image = gtk_image_new();
            gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
            gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
            gtk_container_add(GTK_CONTAINER(item), box);
            g_object_set_data(G_OBJECT(item), kImageKey, image);
        } else {
            gtk_container_add(GTK_CONTAINER(item), label);
        }
    }
    set_owned(item, kPlaceKey, new Place(place));
    g_object_set_data(G_OBJECT(item), kNodeKey, node.get());
    node->views.push_back(item);
    connect_node(item, "destroy", on_view_destroy, node);
    if (node->kind == MenuKind::Submenu) {
        GtkWidget* submenu = gtk_menu_new();
        fill_shell(GTK_MENU_SHELL(submenu), node, place);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
    }
    apply(*node, item);
    if (node->kind != MenuKind::Submenu) connect_node(item, "activate", on_activate, node);
    gtk_widget_show_all(item);
    return item;
}

void fill_shell(GtkMenuShell* shell, const std::shared_ptr<MenuNode>& node, const Place& place) {
    if (std::find(node->shells.begin(), node->shells.end(), shell) == node->shells.end()) {
        node->shells.push_back(shell);
        connect_node(shell, "destroy", on_shell_destroy, node);
        set_owned(shell, kPlaceKey, new Place(place));
    }
    for (const auto& child : node->children) gtk_menu_shell_append(shell, build_view(child, place));
}

std::vector<GtkWidget*> children_of(GtkContainer* container) {
    std::vector<GtkWidget*> out;
    GList* children = gtk_container_get_children(container);
    for (GList* l = children; l; l = l->next) out.push_back(GTK_WIDGET(l->data));
    g_list_free(children);
    return out;
}

// The window's accelerator group for menu bars, made once.
GtkAccelGroup* accel_group_of(GtkWindow* window) {
    auto* group = static_cast<GtkAccelGroup*>(g_object_get_data(G_OBJECT(window), kAccelGroupKey));
    if (group) return group;
    group = gtk_accel_group_new();
    gtk_window_add_accel_group(window, group);
    g_object_set_data_full(G_OBJECT(window), kAccelGroupKey, group, g_object_unref);
    return group;
}

// The box that holds the menu bar above the web view. The first menu of a
// window moves the web view (the window's only child) into it.
GtkBox* menu_box_of(WindowState& w) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w.window));
    if (child && g_object_get_data(G_OBJECT(child), kBoxKey)) return GTK_BOX(child);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    g_object_set_data(G_OBJECT(box), kBoxKey, GINT_TO_POINTER(1));
    if (child) {
        bool had_focus = gtk_window_get_focus(w.window) == child;
        base::GRef<GtkWidget> keep = base::GRef<GtkWidget>::retain(child);
        gtk_container_remove(GTK_CONTAINER(w.window), child);
        gtk_box_pack_end(GTK_BOX(box), child, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(w.window), box);
        if (had_focus) gtk_widget_grab_focus(child);
    } else {
        gtk_container_add(GTK_CONTAINER(w.window), box);
    }
    gtk_widget_show(box);
    return GTK_BOX(box);
}

void destroy_later(GtkWidget* widget) {
    g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer p) -> gboolean {
            gtk_widget_destroy(GTK_WIDGET(p));
            return G_SOURCE_REMOVE;
        },
        g_object_ref(widget), g_object_unref);
}

}  // namespace

// ---- public

base::Result<Accelerator, std::string> parse_accelerator(std::string_view text) {
    auto bad = [&](std::string_view why) {
        return base::err("invalid accelerator `" + std::string(text) + "`: " + std::string(why));
    };
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t plus = text.find('+', start);
        parts.push_back(trim(text.substr(start, plus == text.npos ? text.npos : plus - start)));
        if (plus == text.npos) break;
        start = plus + 1;
    }
    Accelerator out;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        auto mod = modifier_named(lower(parts[i]));
        if (!mod) return bad("unknown modifier `" + std::string(parts[i]) + "`");
        out.mods = GdkModifierType(out.mods | *mod);
    }
    if (parts.back().empty()) return bad("no key");
    out.key = key_named(parts.back());
    if (!out.key) return bad("unknown key `" + std::string(parts.back()) + "`");
    if (!gtk_accelerator_valid(out.key, out.mods)) return bad("not usable as a shortcut");
    return out;
}

std::string_view MenuNode::kind_name() const { return menu_kind_text(kind); }

bool MenuNode::contains(const MenuNode* other) const {
    if (other == this) return true;
    return std::any_of(children.begin(), children.end(), [&](const auto& c) { return c->contains(other); });
}

std::shared_ptr<MenuNode> MenuNode::find(std::string_view wanted) const {
    for (const auto& c : children) {
        if (c->id == wanted) return c;
        if (auto below = c->find(wanted)) return below;
    }
    return nullptr;
}

std::shared_ptr<MenuNode> make_predefined(PredefinedItem item, std::string_view app_name) {
    const PredefinedInfo& info = predefined_info(item);
    auto node = std::make_shared<MenuNode>();
    node->kind = MenuKind::Predefined;
    node->predefined = item;
    node->id = lower(info.name);
    node->text = info.text;
    if (item == PredefinedItem::About && !app_name.empty()) node->text += " " + std::string(app_name);
    if (!info.accelerator.empty())
        if (auto a = parse_accelerator(info.accelerator)) node->accelerator = *a;
    return node;
}

std::shared_ptr<MenuNode> make_default_menu(std::string_view app_name) {
    using P = PredefinedItem;
    auto submenu = [&](std::string id, std::string text, std::initializer_list<P> items) {
        auto node = std::make_shared<MenuNode>();
        node->kind = MenuKind::Submenu;
        node->id = std::move(id);
        node->text = std::move(text);
        for (P p : items) node->children.push_back(make_predefined(p, app_name));
        return node;
    };
    auto menu = std::make_shared<MenuNode>();
    menu->kind = MenuKind::Menu;
    menu->id = "default";
    menu->children = {
        submenu("file", "&File", {P::CloseWindow, P::Separator, P::Quit}),
        submenu("edit", "&Edit", {P::Undo, P::Redo, P::Separator, P::Cut, P::Copy, P::Paste, P::Separator, P::SelectAll}),
        submenu("view", "&View", {P::Fullscreen}),
        submenu("window", "&Window", {P::Minimize, P::Maximize}),
        submenu("help", "&Help", {P::About}),
    };
    return menu;
}

void refresh_views(MenuNode& node) {
    for (GtkWidget* view : std::vector<GtkWidget*>(node.views)) apply(node, view);
}

void refresh_children(MenuNode& node) {
    for (GtkMenuShell* shell : std::vector<GtkMenuShell*>(node.shells)) {
        const Place* stored = place_of(GTK_WIDGET(shell));
        Place place = stored ? *stored : Place{};
        // Widgets of children that are still there in the same order stay,
        // so an open submenu survives a change next to it.
        std::vector<GtkWidget*> old = children_of(GTK_CONTAINER(shell));
        std::size_t next = 0;  // the first old widget not yet kept or dropped
        for (std::size_t pos = 0; pos < node.children.size(); ++pos) {
            const MenuNode* want = node.children[pos].get();
            auto same = std::find_if(old.begin() + std::ptrdiff_t(next), old.end(), [&](GtkWidget* w) {
                return g_object_get_data(G_OBJECT(w), kNodeKey) == want;
            });
            if (same == old.end()) {
                gtk_menu_shell_insert(shell, build_view(node.children[pos], place), int(pos));
                continue;
            }
            for (auto it = old.begin() + std::ptrdiff_t(next); it != same; ++it) gtk_widget_destroy(*it);
            next = std::size_t(same - old.begin()) + 1;
        }
        for (std::size_t i = next; i < old.size(); ++i) gtk_widget_destroy(old[i]);
    }
}

void set_window_menu(const std::shared_ptr<WindowState>& window, std::shared_ptr<MenuNode> root) {
    GtkBox* box = menu_box_of(*window);
    for (GtkWidget* old : children_of(GTK_CONTAINER(box)))
        if (GTK_IS_MENU_BAR(old)) gtk_widget_destroy(old);
    GtkWidget* bar = gtk_menu_bar_new();
    Place place{window, base::GRef<GtkAccelGroup>::retain(accel_group_of(window->window))};
    set_owned(bar, kRootKey, new std::shared_ptr<MenuNode>(root));
    fill_shell(GTK_MENU_SHELL(bar), root, place);
    gtk_box_pack_start(box, bar, FALSE, FALSE, 0);
    gtk_box_reorder_child(box, bar, 0);
    gtk_widget_show_all(bar);
}

base::Result<void, std::string> popup_menu(const std::shared_ptr<WindowState>& window, std::shared_ptr<MenuNode> root,
                                           std::optional<std::pair<double, double>> at) {
    GtkWidget* toplevel = GTK_WIDGET(window->window);
    GdkWindow* gdk = gtk_widget_get_window(toplevel);
    if (!gdk || !gtk_widget_get_mapped(toplevel)) return base::err(std::string("the window is not shown"));
    GdkRectangle rect{0, 0, 1, 1};
    if (at) {
        if (!gtk_widget_translate_coordinates(GTK_WIDGET(window->webview), toplevel, int(at->first), int(at->second),
                                              &rect.x, &rect.y)) {
            rect.x = int(at->first);
            rect.y = int(at->second);
        }
    }
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(toplevel));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return base::err(std::string("no pointer device"));
    if (!at) gdk_window_get_device_position(gdk, pointer, &rect.x, &rect.y, nullptr);
    // The command comes from a page message, not from an input event, so the
    // menu gets one of its own: no button held, the pointer as its device.
    g_autoptr(GdkEvent) trigger = gdk_event_new(GDK_BUTTON_PRESS);
    trigger->button.window = GDK_WINDOW(g_object_ref(gdk));
    trigger->button.send_event = TRUE;
    trigger->button.time = GDK_CURRENT_TIME;
    trigger->button.x = rect.x;
    trigger->button.y = rect.y;
    trigger->button.button = 0;
    gdk_event_set_device(trigger, pointer);
    GtkWidget* menu = gtk_menu_new();
    set_owned(menu, kRootKey, new std::shared_ptr<MenuNode>(root));
    fill_shell(GTK_MENU_SHELL(menu), root, Place{window, {}});
    gtk_menu_attach_to_widget(GTK_MENU(menu), toplevel, nullptr);
    // Gone once closed; later, since a chosen item is activated after this.
    g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkWidget* m, gpointer) { destroy_later(m); }), nullptr);
    gtk_menu_popup_at_rect(GTK_MENU(menu), gdk, &rect, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
    if (!gtk_widget_get_visible(menu)) {
        gtk_widget_destroy(menu);
        return base::err(std::string("the menu could not be shown"));
    }
    return {};
}

}  // namespace wvl::detail
