// Page events: a name and a JSON payload, delivered to the documents that
// listen to that name through an allowed listen call. The bridge keeps the
// listeners of each document (see ipc_documents.hpp) and forgets them when
// the web view commits another document; a document that never listened gets
// no event at all.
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

// The event as the page API takes it: the JSON text of [name, payload], with
// the payload's JSON text pasted in unchanged (so its member order stays).
std::string event_dispatch_script(std::string_view event, std::string_view payload_json);
std::string event_dispatch_script(std::string_view event, const nlohmann::json& payload);

// Main thread: delivers to the listening documents of every web view, or
// only of the window labelled `target` when given.
void deliver_event(AppState& app, std::string_view event, const nlohmann::json& payload,
                   std::optional<std::string_view> target = std::nullopt);
// The same with an event made by event_dispatch_script.
void deliver_event_script(AppState& app, const std::string& message,
                          std::optional<std::string_view> target = std::nullopt);

}  // namespace wvl::detail
