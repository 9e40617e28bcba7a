#include "events.hpp"

#include <webkit2/webkit2.h>

#include <vector>

#include "app_state.hpp"

namespace wvl::detail {

namespace {
constexpr auto kDump = nlohmann::json::error_handler_t::replace;

// The page API's dispatcher; a page without the page API skips the call.
constexpr std::string_view kDispatcher = "window.__WVL__&&window.__WVL__.event.__dispatch";
}  // namespace

bool valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (!(g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
    return true;
}

std::string event_dispatch_script(std::string_view event, std::string_view payload_json) {
    std::string out = "(function(){var d=";
    out += kDispatcher;
    out += ";if(typeof d==='function')d(";
    out += nlohmann::json(std::string(event)).dump(-1, ' ', false, kDump);
    out += ",";
    out += payload_json;
    out += ");})();";
    return out;
}

std::string event_dispatch_script(std::string_view event, const nlohmann::json& payload) {
    return event_dispatch_script(event, std::string_view(payload.dump(-1, ' ', false, kDump)));
}

void deliver_event(AppState& app, std::string_view event, const nlohmann::json& payload,
                   std::optional<std::string_view> target) {
    deliver_event_script(app, event_dispatch_script(event, payload), target);
}

void deliver_event_script(AppState& app, const std::string& script, std::optional<std::string_view> target) {
    std::vector<std::shared_ptr<WindowState>> windows;
    {
        std::lock_guard lock(app.windows_mutex);
        for (const auto& [label, w] : app.windows)
            if (!target || label == *target) windows.push_back(w);
    }
    for (const auto& w : windows) {
        if (w->closed || !w->webview) continue;
        webkit_web_view_evaluate_javascript(w->webview, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    }
}

}  // namespace wvl::detail
