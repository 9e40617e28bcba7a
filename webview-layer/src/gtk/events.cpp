#include "events.hpp"

#include <webkit2/webkit2.h>

#include <vector>

#include "app_state.hpp"
#include "page_api.hpp"

namespace wvl::detail {

namespace {
constexpr auto kDump = nlohmann::json::error_handler_t::replace;

// The name of an event made by event_dispatch_script: valid names need no
// escapes, so it stands between the first two quotes.
std::string_view name_of(std::string_view message) {
    if (!message.starts_with("[\"")) return {};
    auto end = message.find('"', 2);
    return end == std::string_view::npos ? std::string_view() : message.substr(2, end - 2);
}
}  // namespace

bool valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (!(g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_')) return false;
    return true;
}

std::string event_dispatch_script(std::string_view event, std::string_view payload_json) {
    std::string out = "[";
    out += nlohmann::json(std::string(event)).dump(-1, ' ', false, kDump);
    out += ",";
    out += payload_json;
    out += "]";
    return out;
}

std::string event_dispatch_script(std::string_view event, const nlohmann::json& payload) {
    return event_dispatch_script(event, std::string_view(payload.dump(-1, ' ', false, kDump)));
}

void deliver_event(AppState& app, std::string_view event, const nlohmann::json& payload,
                   std::optional<std::string_view> target) {
    deliver_event_script(app, event_dispatch_script(event, payload), target);
}

void deliver_event_script(AppState& app, const std::string& message, std::optional<std::string_view> target) {
    std::string_view event = name_of(message);
    if (!valid_event_name(event)) return;
    std::vector<std::shared_ptr<WindowState>> windows;
    {
        std::lock_guard lock(app.windows_mutex);
        for (const auto& [label, w] : app.windows)
            if (!target || label == *target) windows.push_back(w);
    }
    std::string world(kBridgeWorld);
    for (const auto& w : windows) {
        if (w->closed || !w->webview) continue;
        w->documents.for_each_listening(event, [&](const PageDocument& doc) {
            std::string script = event_delivery_script(doc.id, message);
            webkit_web_view_evaluate_javascript(w->webview, script.c_str(), static_cast<gssize>(script.size()),
                                                world.c_str(), nullptr, nullptr, nullptr, nullptr);
        });
    }
}

}  // namespace wvl::detail
