#include "common/own_page.hpp"

#include "common/start_address.hpp"
#include "weburl/url.hpp"

namespace quennet {

bool is_own_page(const wvl::CommandCall& call) {
    if (call.window().label() != "main") return false;
    auto panel = weburl::parse(quennet::panel_start_url());
    if (!panel) return false;
    auto current = weburl::parse(call.document_url());
    return current && quennet::on_panel_host(*current, *panel);
}

void pelko_gate_open(wvl::CommandCall& call) {
    if (!is_own_page(call)) return call.reject("gate: not the application's own page");
    auto shown = call.window().show();
    if (!shown) return call.reject(shown.error().display());
    call.resolve(nullptr);
}

void pelko_app_ready(wvl::CommandCall& call) {
    if (!is_own_page(call)) return call.reject("ready: not the application's own page");
    call.resolve(nullptr);
}

}  // namespace quennet
