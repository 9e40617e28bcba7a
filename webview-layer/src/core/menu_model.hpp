// The platform-free part of page menus: the kinds of menu node and the
// predefined items, with the names pages use for them, and the text and
// shortcut each predefined item carries. The widgets that show menus, and
// what a predefined item does when clicked, are in gtk/menu_tree.
#pragma once

#include <optional>
#include <string_view>

namespace wvl::detail {

// Page names: "Menu", "Submenu", "MenuItem", "Check", "Icon", "Predefined".
enum class MenuKind { Menu, Submenu, Item, Check, Icon, Predefined };
std::optional<MenuKind> menu_kind_named(std::string_view name);
std::string_view menu_kind_name(MenuKind kind);
// The kind as error texts name it: "menu", "submenu", "menu item", ...
std::string_view menu_kind_text(MenuKind kind);

// Items with a fixed action (page names as in the enum: "Separator", "Copy", ...).
enum class PredefinedItem {
    Separator, Copy, Cut, Paste, SelectAll, Undo, Redo,
    Minimize, Maximize, Fullscreen, CloseWindow, Quit, About,
};
std::optional<PredefinedItem> predefined_named(std::string_view name);

struct PredefinedInfo {
    PredefinedItem item;
    std::string_view name;
    std::string_view text;         // "" for the separator; About adds the app's name
    std::string_view accelerator;  // "" for none
};
const PredefinedInfo& predefined_info(PredefinedItem item);

}  // namespace wvl::detail
