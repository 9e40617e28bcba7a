/*
 * Works out an application's private data folder and builds a WebKit context that stores its data
 * there. The folder has to exist before the data manager and cookie storage are pointed at it, and
 * the local scheme is registered before the context is handed out.
 */
#include "web_context.hpp"

#include <cerrno>
#include <cstdlib>

#include "scheme.hpp"

namespace wvl::detail {

Result<std::string> website_data_dir(std::string_view identifier) {
    // The identifier becomes exactly one path component, so an empty name, the dot names and
    // slashes are refused.
    if (identifier.empty() || identifier == "." || identifier == ".." ||
        identifier.find('/') != std::string_view::npos)
        return fail("invalid application identifier `" + std::string(identifier) + "` for a data folder");
    std::string base;
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored. With HOME=/home/u and identifier "demo" the result is
    // /home/u/.local/share/demo; an unset or empty HOME falls back to GLib's lookup.
    if (xdg && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        base = (home && home[0]) ? home : g_get_home_dir();
        base += "/.local/share";
    }
    return base + "/" + std::string(identifier);
}

Result<base::GRef<WebKitWebContext>> make_web_context(const Context& context) {
    auto dir = website_data_dir(context.config.identifier);
    if (!dir) return base::err(dir.error());
    // An existing folder counts as success; new ones are open to the user only.
    if (g_mkdir_with_parents(dir->c_str(), 0700) != 0)
        return fail("cannot create the website data folder " + *dir + ": " + g_strerror(errno));
    auto manager = base::GRef<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", dir->c_str(), "base-cache-directory", dir->c_str(), nullptr));
    // Cookies persist only with a storage of their own in this API generation.
    std::string cookies = *dir + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager.get()),
                                                 cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    auto web = base::GRef<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    register_local_scheme(web.get(), context);
    return web;
}

}  // namespace wvl::detail
