#include "commands/page_signals.hpp"

#include "common/own_page.hpp"

namespace quennet {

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
