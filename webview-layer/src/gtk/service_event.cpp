// The "event" service: pages listen to, stop listening to and send events.
// Listeners live in the page API; the layer hands out their ids and carries
// events from one page to all (or to one window's page).
#include <atomic>
#include <cstdint>

#include "app_state.hpp"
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

void listen(ServiceCall& c) {
    if (!event_name(c)) return;
    c.call.resolve(g_next_listener.fetch_add(1));
}

void unlisten(ServiceCall& c) {
    if (!event_name(c)) return;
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
