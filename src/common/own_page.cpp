#include "common/own_page.hpp"

#include "common/start_address.hpp"
#include "weburl/url.hpp"

namespace quennet {

bool is_own_page(const wvl::Window& window) {
    // The label is known here; the address costs a request to the main loop.
    if (window.label() != "main") return false;
    auto panel = weburl::parse(quennet::panel_start_url());
    auto current_text = window.url();
    if (!panel || !current_text) return false;
    auto current = weburl::parse(*current_text);
    return current && quennet::on_panel_host(*current, *panel);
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

}  // namespace quennet
