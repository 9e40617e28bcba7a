#include "menu_model.hpp"

namespace wvl::detail {

namespace {

struct KindName {
    MenuKind kind;
    std::string_view page_name;
    std::string_view kind_name;  // for error texts
};
constexpr KindName kKinds[] = {
    {MenuKind::Menu, "Menu", "menu"},
    {MenuKind::Submenu, "Submenu", "submenu"},
    {MenuKind::Item, "MenuItem", "menu item"},
    {MenuKind::Check, "Check", "check menu item"},
    {MenuKind::Icon, "Icon", "icon menu item"},
    {MenuKind::Predefined, "Predefined", "predefined menu item"},
};

constexpr PredefinedInfo kPredefined[] = {
    {PredefinedItem::Separator, "Separator", "", ""},
    {PredefinedItem::Copy, "Copy", "&Copy", "Ctrl+C"},
    {PredefinedItem::Cut, "Cut", "Cu&t", "Ctrl+X"},
    {PredefinedItem::Paste, "Paste", "&Paste", "Ctrl+V"},
    {PredefinedItem::SelectAll, "SelectAll", "Select &All", "Ctrl+A"},
    {PredefinedItem::Undo, "Undo", "&Undo", "Ctrl+Z"},
    {PredefinedItem::Redo, "Redo", "&Redo", "Ctrl+Shift+Z"},
    {PredefinedItem::Minimize, "Minimize", "Mi&nimize", ""},
    {PredefinedItem::Maximize, "Maximize", "Ma&ximize", ""},
    {PredefinedItem::Fullscreen, "Fullscreen", "&Fullscreen", "F11"},
    {PredefinedItem::CloseWindow, "CloseWindow", "&Close Window", "Ctrl+W"},
    {PredefinedItem::Quit, "Quit", "&Quit", "Ctrl+Q"},
    {PredefinedItem::About, "About", "&About", ""},
};

}  // namespace

std::optional<MenuKind> menu_kind_named(std::string_view name) {
    for (const auto& k : kKinds)
        if (k.page_name == name) return k.kind;
    return std::nullopt;
}

std::string_view menu_kind_name(MenuKind kind) {
    for (const auto& k : kKinds)
        if (k.kind == kind) return k.page_name;
    return "MenuItem";
}

std::string_view menu_kind_text(MenuKind kind) {
    for (const auto& k : kKinds)
        if (k.kind == kind) return k.kind_name;
    return "menu item";
}

std::optional<PredefinedItem> predefined_named(std::string_view name) {
    for (const auto& p : kPredefined)
        if (p.name == name) return p.item;
    return std::nullopt;
}

const PredefinedInfo& predefined_info(PredefinedItem item) {
    for (const auto& p : kPredefined)
        if (p.item == item) return p;
    return kPredefined[0];
}

}  // namespace wvl::detail
