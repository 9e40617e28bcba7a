// The "menu" service: pages build menus and menu items, held as resources,
// and show them as a window's menu bar or as a context menu. A click on an
// item sends the page event "menu" with the item's id as payload.
//
// A handle is {rid, id, kind}; kind is "Menu", "Submenu", "MenuItem",
// "Check", "Icon" or "Predefined". Texts mark the mnemonic with '&'.
//   new {kind, id?, text?, enabled?, checked?, accelerator?, icon?, item?, items?} -> {rid, id}
//       `icon` is an image rid (kind Icon); `item` names a predefined item:
//       Separator, Copy, Cut, Paste, SelectAll, Undo, Redo, Minimize,
//       Maximize, Fullscreen, CloseWindow, Quit, About; `items` as below.
//       The id defaults to the rid (as text).
//   create_default -> {rid, id}              File, Edit, View, Window, Help
//   append {rid, items} / prepend {rid, items} / insert {rid, items, position} -> null
//       `items`: one rid or an array of them; `rid` is a menu or submenu
//   remove {rid, item} -> null;  remove_at {rid, position} -> handle or null
//   items {rid} -> [handle];     get {rid, id} -> handle or null (searched depth first)
//   text / set_text {rid, text}, is_enabled / set_enabled {rid, enabled},
//   is_checked / set_checked {rid, checked}, set_accelerator {rid, accelerator | null},
//   set_icon {rid, icon: rid | null}
//   popup {rid, label?, at?: {x, y}} -> null   at the pointer, or at `at` in
//       the web view's logical pixels, over the calling (or `label`) window
//   set_as_window_menu {rid, label?} -> null;  set_as_app_menu {rid} -> null
//       (every open window)
//   set_as_help_menu_for_nsapp, set_as_windows_menu_for_nsapp: not supported on this platform
#include "app_state.hpp"
#include "menu_tree.hpp"
#include "resource_table.hpp"
#include "service_args.hpp"
#include "services.hpp"

namespace wvl::detail {

namespace {

using nlohmann::json;
using NodePtr = std::shared_ptr<MenuNode>;

// A handle for the page; it makes the node reachable by its rid again
// when the page had closed it.
json handle(ServiceCall& c, const NodePtr& node) {
    Rid rid = resources_of(c.app).add(node);
    return {{"rid", rid}, {"id", node->id}, {"kind", menu_kind_name(node->kind)}};
}

std::string rid_text(const MenuNode& node) { return std::to_string(node.rid); }

ArgResult<NodePtr> node_arg(ServiceCall& c, std::string_view key = "rid") {
    auto rid = read_u64(c.args, c.command, key);
    if (!rid) return base::err(std::move(rid.error()));
    return resources_of(c.app).get_as<MenuNode>(*rid, "a menu or menu item");
}

// A node that holds items: a menu or a submenu.
ArgResult<NodePtr> container_arg(ServiceCall& c) {
    auto node = node_arg(c);
    if (node && !(*node)->has_children())
        return base::err("resource " + rid_text(**node) + " is not a menu or submenu");
    return node;
}

// A node with a text and an enabled state: anything but a menu.
ArgResult<NodePtr> item_arg(ServiceCall& c) {
    auto node = node_arg(c);
    if (node && !(*node)->has_text()) return base::err("resource " + rid_text(**node) + " is a menu, not a menu item");
    return node;
}

ArgResult<NodePtr> kind_arg(ServiceCall& c, MenuKind kind, std::string_view what) {
    auto node = node_arg(c);
    if (node && (*node)->kind != kind)
        return base::err("resource " + rid_text(**node) + " is not " + std::string(what));
    return node;
}

// The nodes of `key` (one rid or an array), each allowed inside `container`.
ArgResult<std::vector<NodePtr>> items_arg(ServiceCall& c, const ArgValue& args, const MenuNode* container) {
    auto rids = read_u64_list(args, c.command, "items");
    if (!rids) return base::err(std::move(rids.error()));
    std::vector<NodePtr> out;
    for (Rid rid : *rids) {
        auto node = resources_of(c.app).get_as<MenuNode>(rid, "a menu item");
        if (!node) return base::err(std::move(node.error()));
        if ((*node)->kind == MenuKind::Menu)
            return base::err("resource " + std::to_string(rid) + " is a menu and cannot be a menu's item");
        if (container && (*node)->contains(container))
            return base::err("resource " + std::to_string(rid) + " would contain itself");
        out.push_back(std::move(*node));
    }
    return out;
}

ArgResult<std::optional<Accelerator>> accelerator_arg(ServiceCall& c) {
    auto text = read_opt_string(c.args, c.command, "accelerator");
    if (!text) return base::err(std::move(text.error()));
    if (!*text) return std::optional<Accelerator>();
    auto a = parse_accelerator(**text);
    if (!a) return base::err(std::move(a.error()));
    return std::optional<Accelerator>(*a);
}

ArgResult<std::shared_ptr<const Image>> icon_arg(ServiceCall& c) {
    auto rid = read_opt_u64(c.args, c.command, "icon");
    if (!rid) return base::err(std::move(rid.error()));
    if (!*rid) return std::shared_ptr<const Image>();
    auto image = resources_of(c.app).get_as<Image>(**rid, "an image");
    if (!image) return base::err(std::move(image.error()));
    return std::shared_ptr<const Image>(std::move(*image));
}

void answer_new(ServiceCall& c, const NodePtr& node, const std::optional<std::string>& id) {
    Rid rid = resources_of(c.app).add(node);
    if (id) {
        node->id = *id;
    } else if (node->id.empty()) {
        node->id = std::to_string(rid);
    }
    c.call.resolve({{"rid", rid}, {"id", node->id}});
}

void new_node(ServiceCall& c) {
    auto kind_text = read_string(c.args, c.command, "kind");
    if (!kind_text) return c.call.reject(kind_text.error());
    auto kind = menu_kind_named(*kind_text);
    if (!kind) return c.call.reject(arg_error(c.command, "kind", "unknown menu kind `" + std::string(*kind_text) + "`"));
    auto id = read_opt_string(c.args, c.command, "id");
    if (!id) return c.call.reject(id.error());
    auto text = read_opt_string(c.args, c.command, "text");
    if (!text) return c.call.reject(text.error());
    auto enabled = read_opt_bool(c.args, c.command, "enabled");
    if (!enabled) return c.call.reject(enabled.error());
    auto checked = read_opt_bool(c.args, c.command, "checked");
    if (!checked) return c.call.reject(checked.error());
    auto accelerator = accelerator_arg(c);
    if (!accelerator) return c.call.reject(accelerator.error());
    auto icon = icon_arg(c);
    if (!icon) return c.call.reject(icon.error());

    NodePtr node;
    if (*kind == MenuKind::Predefined) {
        auto name = read_string(c.args, c.command, "item");
        if (!name) return c.call.reject(name.error());
        auto item = predefined_named(*name);
        if (!item) return c.call.reject(arg_error(c.command, "item", "unknown predefined item `" + std::string(*name) + "`"));
        node = make_predefined(*item, c.app.context.config.product_name);
    } else {
        node = std::make_shared<MenuNode>();
        node->kind = *kind;
    }
    if (*text) node->text = **text;
    if (*enabled) node->enabled = **enabled;
    if (*checked) node->checked = **checked;
    if (*accelerator) node->accelerator = *accelerator;
    node->icon = *icon;
    if (node->has_children() && c.args.find("items")) {
        auto items = items_arg(c, c.args, nullptr);
        if (!items) return c.call.reject(items.error());
        node->children = std::move(*items);
    }
    answer_new(c, node, *id);
}

void create_default(ServiceCall& c) { answer_new(c, make_default_menu(c.app.context.config.product_name), std::nullopt); }

// Puts the items at `position` (clamped to the end; none: the end).
void add_items(ServiceCall& c, std::optional<std::uint64_t> position) {
    auto menu = container_arg(c);
    if (!menu) return c.call.reject(menu.error());
    auto items = items_arg(c, c.args, menu->get());
    if (!items) return c.call.reject(items.error());
    auto& children = (*menu)->children;
    std::size_t at = std::min<std::uint64_t>(position.value_or(children.size()), children.size());
    children.insert(children.begin() + std::ptrdiff_t(at), items->begin(), items->end());
    refresh_children(**menu);
    c.call.resolve(nullptr);
}

void append(ServiceCall& c) { add_items(c, std::nullopt); }
void prepend(ServiceCall& c) { add_items(c, 0); }
void insert(ServiceCall& c) {
    auto position = read_u64(c.args, c.command, "position");
    if (!position) return c.call.reject(position.error());
    add_items(c, *position);
}

void remove(ServiceCall& c) {
    auto menu = container_arg(c);
    if (!menu) return c.call.reject(menu.error());
    auto item = node_arg(c, "item");
    if (!item) return c.call.reject(item.error());
    auto& children = (*menu)->children;
    auto it = std::find(children.begin(), children.end(), *item);
    if (it == children.end()) return c.call.reject("resource " + rid_text(**item) + " is not an item of this menu");
    children.erase(it);
    refresh_children(**menu);
    c.call.resolve(nullptr);
}

void remove_at(ServiceCall& c) {
    auto menu = container_arg(c);
    if (!menu) return c.call.reject(menu.error());
    auto position = read_u64(c.args, c.command, "position");
    if (!position) return c.call.reject(position.error());
    auto& children = (*menu)->children;
    if (*position >= children.size()) return c.call.resolve(nullptr);
    NodePtr removed = children[*position];
    children.erase(children.begin() + std::ptrdiff_t(*position));
    refresh_children(**menu);
    c.call.resolve(handle(c, removed));
}

void items(ServiceCall& c) {
    auto menu = container_arg(c);
    if (!menu) return c.call.reject(menu.error());
    json out = json::array();
    for (const auto& child : (*menu)->children) out.push_back(handle(c, child));
    c.call.resolve(out);
}

void get(ServiceCall& c) {
    auto menu = container_arg(c);
    if (!menu) return c.call.reject(menu.error());
    auto id = read_string(c.args, c.command, "id");
    if (!id) return c.call.reject(id.error());
    NodePtr found = (*menu)->find(*id);
    c.call.resolve(found ? handle(c, found) : json(nullptr));
}

void text(ServiceCall& c) {
    auto node = item_arg(c);
    if (!node) return c.call.reject(node.error());
    c.call.resolve((*node)->text);
}

void set_text(ServiceCall& c) {
    auto node = item_arg(c);
    if (!node) return c.call.reject(node.error());
    auto text = read_string(c.args, c.command, "text");
    if (!text) return c.call.reject(text.error());
    (*node)->text = std::string(*text);
    refresh_views(**node);
    c.call.resolve(nullptr);
}

void is_enabled(ServiceCall& c) {
    auto node = item_arg(c);
    if (!node) return c.call.reject(node.error());
    c.call.resolve((*node)->enabled);
}

void set_enabled(ServiceCall& c) {
    auto node = item_arg(c);
    if (!node) return c.call.reject(node.error());
    auto enabled = read_bool(c.args, c.command, "enabled");
    if (!enabled) return c.call.reject(enabled.error());
    (*node)->enabled = *enabled;
    refresh_views(**node);
    c.call.resolve(nullptr);
}

void is_checked(ServiceCall& c) {
    auto node = kind_arg(c, MenuKind::Check, "a check menu item");
    if (!node) return c.call.reject(node.error());
    c.call.resolve((*node)->checked);
}

void set_checked(ServiceCall& c) {
    auto node = kind_arg(c, MenuKind::Check, "a check menu item");
    if (!node) return c.call.reject(node.error());
    auto checked = read_bool(c.args, c.command, "checked");
    if (!checked) return c.call.reject(checked.error());
    (*node)->checked = *checked;
    refresh_views(**node);
    c.call.resolve(nullptr);
}

void set_accelerator(ServiceCall& c) {
    auto node = node_arg(c);
    if (!node) return c.call.reject(node.error());
    if (!(*node)->has_accelerator()) return c.call.reject("resource " + rid_text(**node) + " takes no accelerator");
    auto accelerator = accelerator_arg(c);
    if (!accelerator) return c.call.reject(accelerator.error());
    (*node)->accelerator = *accelerator;
    refresh_views(**node);
    c.call.resolve(nullptr);
}

void set_icon(ServiceCall& c) {
    auto node = kind_arg(c, MenuKind::Icon, "an icon menu item");
    if (!node) return c.call.reject(node.error());
    auto icon = icon_arg(c);
    if (!icon) return c.call.reject(icon.error());
    (*node)->icon = *icon;
    refresh_views(**node);
    c.call.resolve(nullptr);
}

void popup(ServiceCall& c) {
    auto menu = container_arg(c);
    if (!menu) return c.call.reject(menu.error());
    std::optional<std::pair<double, double>> at;
    if (const ArgValue* pos = c.args.find("at"); pos && pos->kind != ArgValue::Kind::Null &&
                                                    pos->kind != ArgValue::Kind::Undefined) {
        if (pos->kind != ArgValue::Kind::Object)
            return c.call.reject(arg_error(c.command, "at", "expected a position {x, y}"));
        auto x = read_number(*pos, c.command, "x");
        if (!x) return c.call.reject(x.error());
        auto y = read_number(*pos, c.command, "y");
        if (!y) return c.call.reject(y.error());
        at.emplace(*x, *y);
    }
    auto window = target_window(c);
    if (!window) return c.call.reject(window.error());
    auto shown = popup_menu(*window, *menu, at);
    if (!shown) return c.call.reject(shown.error());
    c.call.resolve(nullptr);
}

void set_as_window_menu(ServiceCall& c) {
    auto menu = container_arg(c);
    if (!menu) return c.call.reject(menu.error());
    auto window = target_window(c);
    if (!window) return c.call.reject(window.error());
    set_window_menu(*window, *menu);
    c.call.resolve(nullptr);
}

void set_as_app_menu(ServiceCall& c) {
    auto menu = container_arg(c);
    if (!menu) return c.call.reject(menu.error());
    std::vector<std::shared_ptr<WindowState>> open;
    {
        std::lock_guard lock(c.app.windows_mutex);
        for (const auto& [label, w] : c.app.windows)
            if (!w->closed && w->window) open.push_back(w);
    }
    for (const auto& w : open) set_window_menu(w, *menu);
    c.call.resolve(nullptr);
}

void unsupported(ServiceCall& c) { c.call.reject("not supported on this platform"); }

}  // namespace

Service menu_service() {
    return {"menu",
            {
                {"append", append},
                {"create_default", create_default},
                {"get", get},
                {"insert", insert},
                {"is_checked", is_checked},
                {"is_enabled", is_enabled},
                {"items", items},
                {"new", new_node},
                {"popup", popup},
                {"prepend", prepend},
                {"remove", remove},
                {"remove_at", remove_at},
                {"set_accelerator", set_accelerator},
                {"set_as_app_menu", set_as_app_menu},
                {"set_as_help_menu_for_nsapp", unsupported},
                {"set_as_window_menu", set_as_window_menu},
                {"set_as_windows_menu_for_nsapp", unsupported},
                {"set_checked", set_checked},
                {"set_enabled", set_enabled},
                {"set_icon", set_icon},
                {"set_text", set_text},
                {"text", text},
            }};
}

}  // namespace wvl::detail
