#include "main/setup.hpp"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "commands/update_slot.hpp"
#include "common/init_script.hpp"
#include "main/permission_handler.hpp"
#include "signin/start_step.hpp"
#include "signin/watcher.hpp"
#include "weburl/url.hpp"

namespace quennet {

void enable_media_capture(WebKitWebView* view) {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    if (!settings) return;
    webkit_settings_set_enable_webrtc(settings, TRUE);
    webkit_settings_set_enable_media_stream(settings, TRUE);
}

namespace {

bool begins_with_http(std::string_view text) { return text.starts_with("http"); }

// A remote first page must parse; anything else shows the local placeholder.
wvl::WindowUrl choose_page(const std::string& first_page) {
    if (!begins_with_http(first_page)) return wvl::WindowUrl::local("index.html");
    auto url = weburl::parse(first_page);
    if (!url) {
        std::fprintf(stderr, "invalid start address: %s\n", url.error().c_str());
        std::exit(101);
    }
    return wvl::WindowUrl::external(url->href());
}

std::optional<std::string> permission_host(const std::string& start_url) {
    auto url = weburl::parse(start_url);
    if (!url || !url->host) return std::nullopt;
    return url->host;
}

}  // namespace

base::Result<void, std::string> setup_main_window(wvl::App app, std::string title, std::string start_url) {
    app.manage(std::make_shared<UpdateSlot>());

    std::string first_page = desktop_signin::start_shared_session(start_url);
    wvl::WindowUrl page = choose_page(first_page);
    std::string script = main_window_init_script(start_url, boot_language());

    auto window = wvl::WindowBuilder(app, "main", std::move(page))
                      .title(std::move(title))
                      .inner_size(1280, 800)
                      .min_inner_size(480, 360)
                      .maximized(true)
                      .visible(true)
                      .drag_drop_handler(false)
                      .initialization_script(std::move(script))
                      .build();
    if (!window) return base::err(window.error().text);

    (void)window->with_webview([](WebKitWebView* view) { enable_media_capture(view); });
    if (begins_with_http(start_url)) {
        auto host = permission_host(start_url);
        (void)window->with_webview([&host](WebKitWebView* view) { install_permission_handler(host, view); });
    }

    auto drivers = desktop_signin::start_signout_watch(*window, start_url);
    if (!drivers) {
        std::fprintf(stderr, "%s\n", drivers.error().c_str());
        std::exit(101);
    }
    return {};
}

}  // namespace quennet
