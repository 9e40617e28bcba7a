// The main window's start address and its title.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "weburl/url.hpp"

namespace quennet {

// The built-in address of the panel page:
// https://<web host>/app/quennet?standalone=1&sv=2.0.0.16. Never changes.
const std::string& panel_start_url();

// Whether `url` is an https address whose host equals the host of `panel`
// (the parsed panel_start_url()) byte for byte; port, user information,
// path, query and fragment are free.
bool on_panel_host(const weburl::Url& url, const weburl::Url& panel);

// The address the main window starts from: the first real argument exactly as
// typed when it is an https address on the panel's host, else panel_start_url().
// `args` is the whole argument list (args[0] is the program path).
std::string choose_start_url(const std::vector<std::string>& args);

// "Quennet Hall", or the Persian title when the locale environment names Persian.
std::string window_title_for_locale();

// Whether one locale or language value (such as "fa_IR.UTF-8") names Persian.
bool is_persian_locale(std::string_view value);

inline constexpr std::string_view kTitleEnglish = "Quennet Hall";
inline constexpr std::string_view kTitlePersian = "تالار کوئنت";

}  // namespace quennet
