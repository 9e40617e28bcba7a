// Page events: a name and a JSON payload, delivered to every listener of
// that name in the pages of the application.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "wvl/error.hpp"

namespace wvl {
struct AppState;
}

namespace wvl::detail {

// Event names: non-empty, of letters, digits, '-', '/', ':' and '_'.
bool valid_event_name(std::string_view name);

// The script that hands one event to the page API's dispatcher; the payload
// is JSON text, pasted in unchanged (so its member order stays).
std::string event_dispatch_script(std::string_view event, std::string_view payload_json);
std::string event_dispatch_script(std::string_view event, const nlohmann::json& payload);

// Main thread: delivers to the top frame of every web view, or only to the
// window labelled `target` when given.
void deliver_event(AppState& app, std::string_view event, const nlohmann::json& payload,
                   std::optional<std::string_view> target = std::nullopt);
void deliver_event_script(AppState& app, const std::string& script,
                          std::optional<std::string_view> target = std::nullopt);

}  // namespace wvl::detail
