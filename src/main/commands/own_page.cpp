#include "main/commands/own_page.hpp"

#include "main/start_address.hpp"
#include "weburl/url.hpp"

bool is_own_page(const wvl::Window& window) {
    auto panel = weburl::parse(quennet::panel_start_url());
    auto current_text = window.url();
    if (!panel || !current_text) return false;
    auto current = weburl::parse(*current_text);
    if (!current) return false;
    if (current->scheme != "https") return false;
    if (current->host != panel->host) return false;
    return window.label() == "main";
}

void pelko_gate_open(wvl::CommandCall& call) {
    if (!is_own_page(call.window())) return call.reject("gate: not the application's own page");
    auto shown = call.window().show();
    if (!shown) return call.reject(shown.error().display());
    call.resolve(nullptr);
}

void pelko_app_ready(wvl::CommandCall& call) {
    if (!is_own_page(call.window())) return call.reject("ready: not the application's own page");
    call.resolve(nullptr);
}
