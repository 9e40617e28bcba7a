// Menu names as pages write them: each kind and predefined item has one page
// name, found back exactly (case and spelling matter), and the predefined
// items carry their texts and shortcuts.
#include "menu_model.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace {

using wvl::detail::MenuKind;
using wvl::detail::PredefinedItem;

TEST(MenuModel, KindNamesRoundTripAndNothingElseMatches) {
    const struct {
        std::string_view page_name;
        MenuKind kind;
        std::string_view text;
    } kinds[] = {
        {"Menu", MenuKind::Menu, "menu"},
        {"Submenu", MenuKind::Submenu, "submenu"},
        {"MenuItem", MenuKind::Item, "menu item"},
        {"Check", MenuKind::Check, "check menu item"},
        {"Icon", MenuKind::Icon, "icon menu item"},
        {"Predefined", MenuKind::Predefined, "predefined menu item"},
    };
    // Comparing the lookup's result with k.kind also fails when nothing was found, since a wrong
    // name gives nullopt.
    for (const auto& k : kinds) {
        EXPECT_EQ(wvl::detail::menu_kind_named(k.page_name), k.kind) << k.page_name;
        // The way back must give the page's spelling and not the display text: MenuKind::Item
        // returns "MenuItem", while its text is "menu item".
        EXPECT_EQ(wvl::detail::menu_kind_name(k.kind), k.page_name);
        EXPECT_EQ(wvl::detail::menu_kind_text(k.kind), k.text);
    }
    // Near misses must not match. "Item" is only the enumerator's name, "MenuItem " and " Check"
    // show that spaces are not trimmed, and "Separator" is a predefined item rather than a kind.
    for (std::string_view wrong : {"", "menu", "MENU", "Item", "Menuitem", "MenuItem ", " Check", "Separator"}) {
        EXPECT_EQ(wvl::detail::menu_kind_named(wrong), std::nullopt) << '"' << wrong << '"';
    }
}

TEST(MenuModel, PredefinedItemsByNameWithTheirTextAndShortcut) {
    // The & is part of the expected text. Separator, Minimize, Maximize and About expect an empty
    // accelerator, and Separator has an empty text too.
    const struct {
        std::string_view name;
        PredefinedItem item;
        std::string_view text;
        std::string_view accelerator;
    } items[] = {
        {"Separator", PredefinedItem::Separator, "", ""},
        {"Copy", PredefinedItem::Copy, "&Copy", "Ctrl+C"},
        {"Cut", PredefinedItem::Cut, "Cu&t", "Ctrl+X"},
        {"Paste", PredefinedItem::Paste, "&Paste", "Ctrl+V"},
        {"SelectAll", PredefinedItem::SelectAll, "Select &All", "Ctrl+A"},
        {"Undo", PredefinedItem::Undo, "&Undo", "Ctrl+Z"},
        {"Redo", PredefinedItem::Redo, "&Redo", "Ctrl+Shift+Z"},
        {"Minimize", PredefinedItem::Minimize, "Mi&nimize", ""},
        {"Maximize", PredefinedItem::Maximize, "Ma&ximize", ""},
        {"Fullscreen", PredefinedItem::Fullscreen, "&Fullscreen", "F11"},
        {"CloseWindow", PredefinedItem::CloseWindow, "&Close Window", "Ctrl+W"},
        {"Quit", PredefinedItem::Quit, "&Quit", "Ctrl+Q"},
        {"About", PredefinedItem::About, "&About", ""},
    };
    for (const auto& i : items) {
        EXPECT_EQ(wvl::detail::predefined_named(i.name), i.item) << i.name;
        // The entry is fetched by enum value, so checking that it carries the same item catches a
        // lookup that lands on another item's entry.
        const auto& info = wvl::detail::predefined_info(i.item);
        EXPECT_EQ(info.item, i.item) << i.name;
        EXPECT_EQ(info.name, i.name);
        EXPECT_EQ(info.text, i.text) << i.name;
        EXPECT_EQ(info.accelerator, i.accelerator) << i.name;
    }
    // "Select All" is the visible text without its &, "Close" is only the start of a name, "Menu"
    // belongs to the kinds, and the trailing newline must not be stripped.
    for (std::string_view wrong : {"", "copy", "Select All", "Close", "Menu", "CloseWindow\n"}) {
        EXPECT_EQ(wvl::detail::predefined_named(wrong), std::nullopt) << '"' << wrong << '"';
    }
}

}  // namespace
