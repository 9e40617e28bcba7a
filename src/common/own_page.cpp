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

}  // namespace quennet
