/*
 * Holds the services by name and hands each page call to the command its key names. The registry
 * is filled first; route_service_call then splits the key, looks up the service and its command,
 * and runs the command with a ServiceCall. If either lookup misses, the call is rejected and no
 * command runs.
 */
#include "services.hpp"

#include "app_state.hpp"

namespace wvl::detail {

void ServiceRegistry::add(Service service) { services_.push_back(std::move(service)); }

// The first match wins if a name was added twice. The pointer refers into services_, so a later
// add() can invalidate it.
const Service* ServiceRegistry::find(std::string_view name) const {
    for (const auto& s : services_)
        if (s.name == name) return &s;
    return nullptr;
}

void register_core_services(ServiceRegistry& registry) {
    registry.add(path_service());
    registry.add(event_service());
    registry.add(window_service());
    registry.add(webview_service());
    registry.add(app_service());
    registry.add(resources_service());
    registry.add(image_service());
    registry.add(menu_service());
    registry.add(channel_service());
}

void route_service_call(AppState& app, const std::shared_ptr<WindowState>& window, std::string_view key,
                        const ArgValue& args, CommandCall& call) {
    // The key must already start with "plugin:", as these seven characters are dropped by count.
    // "plugin:window|show" gives "window" and "show"; without a bar the whole rest is the plugin
    // and the command is empty.
    std::string_view rest = key.substr(std::string_view("plugin:").size());
    auto bar = rest.find('|');
    std::string_view plugin = rest.substr(0, bar);
    std::string_view command = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);

    const Service* service = app.services.find(plugin);
    if (!service) {
        call.reject("plugin " + std::string(plugin) + " not found");
        return;
    }
    auto it = service->commands.find(command);
    if (it == service->commands.end()) {
        call.reject("command " + std::string(command) + " not found in plugin " + std::string(plugin));
        return;
    }
    ServiceCall c{app, window, command, args, call};
    it->second(c);
}

}  // namespace wvl::detail
