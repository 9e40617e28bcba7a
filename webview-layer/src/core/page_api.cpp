#include "page_api.hpp"

#include <nlohmann/json.hpp>

#include "wvl/context.hpp"

namespace embedded {
extern const std::string_view wvl_page_api_js;
}

namespace wvl {

std::string_view page_api_script() { return embedded::wvl_page_api_js; }

namespace detail {

namespace {

constexpr auto kDump = nlohmann::json::error_handler_t::replace;

// The layer's half. It runs before any page script, in a world whose
// built-ins no page script can touch, and reads the document's own address
// (a navigation the view only heads to does not change it). The id is 128
// random bits; it reaches the page's half once, and each event the layer
// sends names it.
constexpr std::string_view kBridgeHalf = R"JS(((handlerName, channel) => {
  'use strict';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers[handlerName];
  if (!handler || Object.prototype.hasOwnProperty.call(window, '__wvlDeliver')) return;
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  let id = '';
  for (const b of bytes) id += (b < 16 ? '0' : '') + b.toString(16);
  handler.postMessage({ d: id, u: location.href });
  let handed = false;
  const hand = () => document.dispatchEvent(new CustomEvent(channel + ':id', { detail: id }));
  document.addEventListener(channel + ':got', () => { handed = true; });
  document.addEventListener(channel + ':ask', () => {
    if (handed) return;
    handed = true;
    hand();
  });
  hand();
  const eventType = channel + ':event:' + id;
  Object.defineProperty(window, '__wvlDeliver', {
    value: (target, message) => {
      if (target === id && typeof message === 'string')
        document.dispatchEvent(new CustomEvent(eventType, { detail: message }));
    },
  });
}))JS";

std::string quoted(std::string_view text) { return nlohmann::json(std::string(text)).dump(-1, ' ', false, kDump); }

std::string applied(std::string_view function) {
    std::string out;
    out.reserve(function.size() + 64);
    out += "(";
    out += function;
    out += "\n)(";
    out += quoted(kIpcHandler);
    out += ",";
    out += quoted(kDocumentChannel);
    out += ");";
    return out;
}

}  // namespace

std::string page_api_injection() {
    std::string_view script = page_api_script();
    // The script is one function expression; a trailing ';' would end it early.
    auto last = script.find_last_not_of(" \t\r\n;");
    if (last == std::string_view::npos) return {};
    return applied(script.substr(0, last + 1));
}

std::string bridge_world_injection() {
    std::string out = "(";
    out += kBridgeHalf;
    out += "\n)(";
    out += quoted(kDocumentHandler);
    out += ",";
    out += quoted(kDocumentChannel);
    out += ");";
    return out;
}

std::string event_delivery_script(std::string_view document_id, std::string_view message) {
    std::string out = "window.__wvlDeliver&&window.__wvlDeliver(";
    out += quoted(document_id);
    out += ",";
    out += quoted(message);
    out += ");";
    return out;
}

}  // namespace detail
}  // namespace wvl
