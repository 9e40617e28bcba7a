// The "event" service: pages listen to, stop listening to and send events.
// Listeners live in the page API; the layer hands out their ids, notes which
// document listens to which names, and carries events from one page to the
// listening documents of all windows (or of one window).
#include <atomic>
#include <cstdint>

#include "app_state.hpp"
#include "command_call_impl.hpp"
#include "events.hpp"
#include "ipc_args.hpp"
#include "services.hpp"

namespace wvl::detail {

namespace {

std::atomic<std::uint64_t> g_next_listener{1};

// The event name, or none after rejecting the call.
std::optional<std::string> event_name(ServiceCall& c) {
    auto event = read_string(c.args, c.command, "event");
    if (!event) {
        c.call.reject(event.error());
        return std::nullopt;
    }
    if (!valid_event_name(*event)) {
        c.call.reject("invalid args `event` for command `" + std::string(c.command) +
                      "`: Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`.");
        return std::nullopt;
    }
    return std::string(*event);
}

nlohmann::json payload_of(const ServiceCall& c) {
    const ArgValue* payload = c.args.find("payload");
    return payload ? arg_to_json(*payload) : nlohmann::json();
}

// The calling document, while it is its web view's.
PageDocument* calling_document(ServiceCall& c) {
    if (!c.window) return nullptr;
    return c.window->documents.current(Access::impl(c.call).document_id);
}

// The page API's id of a handler (`key`), when it is a number.
std::optional<double> handler_id(const ServiceCall& c, std::string_view key) {
    const ArgValue* id = c.args.find(key);
    if (!id || id->kind != ArgValue::Kind::Number) return std::nullopt;
    return id->number;
}

// Listeners a document may hold at once, over all names.
constexpr std::size_t kMaxListeners = 4096;

void listen(ServiceCall& c) {
    auto event = event_name(c);
    if (!event) return;
    if (PageDocument* doc = calling_document(c)) {
        std::size_t held = 0;
        for (const auto& [name, ids] : doc->listeners) held += ids.size();
        if (held >= kMaxListeners) return c.call.reject("too many event listeners in this page");
        doc->listeners[*event].insert(handler_id(c, "handler").value_or(0));
    }
    c.call.resolve(g_next_listener.fetch_add(1));
}

void unlisten(ServiceCall& c) {
    auto event = event_name(c);
    if (!event) return;
    PageDocument* doc = calling_document(c);
    auto id = handler_id(c, "id");
    if (doc && id) {
        auto it = doc->listeners.find(*event);
        if (it != doc->listeners.end()) {
            it->second.erase(*id);
            if (it->second.empty()) doc->listeners.erase(it);
        }
    }
    c.call.resolve(nullptr);
}

void emit(ServiceCall& c) {
    auto event = event_name(c);
    if (!event) return;
    deliver_event(c.app, *event, payload_of(c));
    c.call.resolve(nullptr);
}

// The target is a label, or an object with a `label` (or `kind` "Any" for all).
void emit_to(ServiceCall& c) {
    const ArgValue* target = c.args.find("target");
    std::optional<std::string> label;
    bool any = false;
    if (target && target->kind == ArgValue::Kind::String) {
        label = target->text;
    } else if (target && target->kind == ArgValue::Kind::Object) {
        const ArgValue* kind = target->find("kind");
        const ArgValue* l = target->find("label");
        if (kind && kind->kind == ArgValue::Kind::String && kind->text == "Any") {
            any = true;
        } else if (l && l->kind == ArgValue::Kind::String) {
            label = l->text;
        }
    }
    if (!any && !label)
        return c.call.reject("invalid args `target` for command `emit_to`: expected a window label");
    auto event = event_name(c);
    if (!event) return;
    if (any) {
        deliver_event(c.app, *event, payload_of(c));
    } else {
        deliver_event(c.app, *event, payload_of(c), std::string_view(*label));
    }
    c.call.resolve(nullptr);
}

}  // namespace

Service event_service() {
    return {"event", {{"emit", emit}, {"emit_to", emit_to}, {"listen", listen}, {"unlisten", unlisten}}};
}

}  // namespace wvl::detail
