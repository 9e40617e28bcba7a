// The main window's initialization script and the string quoting it uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quennet {

// `text` as a double-quoted JavaScript string literal. Backslash, quote, NUL,
// tab, CR and LF get their short escapes; controls, format characters, line and
// paragraph separators, spaces other than U+0020, unassigned and private-use
// code points and grapheme-extending marks are written as \u{hex}. Invalid UTF-8
// bytes are written as \u{fffd}.
std::string quote_js_string(std::string_view text);

// The two-byte language code from LC_ALL, LC_MESSAGES or LANG (first that
// qualifies), or empty.
std::string boot_language();

// The initialization script of a panel page: the line
// "window.__QV_PANEL_URL=<panel_url quoted>;", with a boot language the line
// "window.__QV_BOOT_LANG=<boot_lang quoted>;", then the desktop bridge.
std::string panel_page_script(std::string_view panel_url, std::optional<std::string_view> boot_lang);

// The main window's: window.__QV_PANEL_URL and window.__QV_BOOT_LANG, then the desktop bridge.
std::string main_window_init_script(std::string_view start_url, std::string_view boot_lang);

}  // namespace quennet
