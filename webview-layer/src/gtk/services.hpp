// The core services: named groups of commands that pages reach with keys of
// the form "plugin:NAME|COMMAND". Each service lives in its own file
// (service_NAME.cpp) and gives its command table to the registry.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "args.hpp"
#include "wvl/app.hpp"  // CommandCall, which every command answers through

namespace wvl::detail {

// The layer's own version, as the app service reports it.
inline constexpr std::string_view kLayerVersion = "1.0.0";

// One call of a service command, on the main thread. The command answers
// through `call` (now, or later from any thread); `args` is valid only
// while the command runs.
struct ServiceCall {
    AppState& app;
    const std::shared_ptr<WindowState>& window;
    std::string_view command;
    const ArgValue& args;
    CommandCall& call;
};

using ServiceCommand = void (*)(ServiceCall&);

struct Service {
    std::string name;
    std::map<std::string, ServiceCommand, std::less<>> commands;
};

class ServiceRegistry {
public:
    void add(Service service);
    const Service* find(std::string_view name) const;
    const std::vector<Service>& all() const { return services_; }

private:
    std::vector<Service> services_;  // in registration order
};

// The nine core services, in their registration order.
Service path_service();
Service event_service();
Service window_service();
Service webview_service();
Service app_service();
Service resources_service();
Service image_service();
Service menu_service();
Service channel_service();

void register_core_services(ServiceRegistry& registry);

// Routes a "plugin:NAME|COMMAND" key: answers "plugin NAME not found" or
// "command COMMAND not found in plugin NAME" itself.
void route_service_call(AppState& app, const std::shared_ptr<WindowState>& window, std::string_view key,
                        const ArgValue& args, CommandCall& call);

}  // namespace wvl::detail
