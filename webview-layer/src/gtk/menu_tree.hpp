// Menus that pages build: a tree of nodes held as resources, shown through
// GTK widgets (a window's menu bar, context menus). A node can be shown in
// several places at once; every change to a node reaches all its widgets.
// Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "image_resource.hpp"
#include "menu_model.hpp"
#include "resource_table.hpp"

namespace wvl {
struct WindowState;
}

namespace wvl::detail {

struct Accelerator {
    guint key = 0;
    GdkModifierType mods = GdkModifierType(0);
    bool operator==(const Accelerator&) const = default;
};
// "CmdOrCtrl+Shift+S", "Alt+F4", "Ctrl+Plus": modifiers and one key, joined by '+'.
base::Result<Accelerator, std::string> parse_accelerator(std::string_view text);

struct MenuNode : Resource {
    MenuKind kind = MenuKind::Item;
    PredefinedItem predefined = PredefinedItem::Separator;  // kind Predefined
    std::string id;    // reported with clicks
    std::string text;  // '&' marks the mnemonic, "&&" is a literal '&'
    bool enabled = true;
    bool checked = false;  // kind Check
    std::optional<Accelerator> accelerator;
    std::shared_ptr<const Image> icon;                // kind Icon
    std::vector<std::shared_ptr<MenuNode>> children;  // kinds Menu and Submenu

    // The live widgets: the menu items showing this node and the menu shells
    // listing its children. Each one takes itself out when destroyed.
    std::vector<GtkWidget*> views;
    std::vector<GtkMenuShell*> shells;

    std::string_view kind_name() const override;
    bool has_children() const { return kind == MenuKind::Menu || kind == MenuKind::Submenu; }
    bool has_text() const { return kind != MenuKind::Menu; }
    bool has_accelerator() const { return kind != MenuKind::Menu && kind != MenuKind::Submenu; }
    // True when `other` is this node or below it.
    bool contains(const MenuNode* other) const;
    // The first node below this one with `id`, depth first.
    std::shared_ptr<MenuNode> find(std::string_view id) const;
};

std::shared_ptr<MenuNode> make_predefined(PredefinedItem item, std::string_view app_name);
// A menu bar with the usual File, Edit, View, Window and Help entries.
std::shared_ptr<MenuNode> make_default_menu(std::string_view app_name);

// After changing a node's fields: brings its widgets along.
void refresh_views(MenuNode& node);
// After changing a node's children: rebuilds the shells that list them.
void refresh_children(MenuNode& node);

// Shows `root` as the menu bar of `window`, in place of the one it had.
// Clicks on items emit the page event "menu" with the item's id.
void set_window_menu(const std::shared_ptr<WindowState>& window, std::shared_ptr<MenuNode> root);
// Pops `root` up over `window` at (x, y) of its web view, in logical
// pixels, or at the pointer.
base::Result<void, std::string> popup_menu(const std::shared_ptr<WindowState>& window,
                                           std::shared_ptr<MenuNode> root,
                                           std::optional<std::pair<double, double>> at);

}  // namespace wvl::detail
