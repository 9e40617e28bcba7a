// The page side of the command bridge: the two halves of the page API and
// the names that tie them to the layer. The page's half (page_api.js) posts
// commands to the main world's handler; the layer's half runs in a script
// world of its own, which page scripts cannot reach, and announces each
// document to the layer.
#pragma once

#include <string>
#include <string_view>

namespace wvl::detail {

// The handler that page commands are posted to (the page's own world).
inline constexpr std::string_view kIpcHandler = "wvl";
// The layer's script world, and the handler there that documents announce
// themselves to.
inline constexpr std::string_view kBridgeWorld = "wvl-bridge";
inline constexpr std::string_view kDocumentHandler = "wvl_document";
// The prefix of the document events through which the two halves talk.
inline constexpr std::string_view kDocumentChannel = "__wvl";

// The user script that installs the page's half in a top frame. Empty when
// the layer carries no page-API script.
std::string page_api_injection();

// The user script of the layer's half, for the bridge world.
std::string bridge_world_injection();

// Hands `message` (the JSON text of [name, payload]) to the document with
// this id; any other document ignores it. Run in the bridge world.
std::string event_delivery_script(std::string_view document_id, std::string_view message);

}  // namespace wvl::detail
