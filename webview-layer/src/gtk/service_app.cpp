// The "app" service: what a page may ask about the application.
#include <cstdlib>

#include "app_state.hpp"
#include "services.hpp"

namespace wvl::detail {

namespace {

void name(ServiceCall& c) { c.call.resolve(c.app.context.package_info.name); }
void version(ServiceCall& c) { c.call.resolve(c.app.context.config.version); }
void identifier(ServiceCall& c) { c.call.resolve(c.app.context.config.identifier); }
void layer_version_cmd(ServiceCall& c) { c.call.resolve(std::string(kLayerVersion)); }

void bundle_type(ServiceCall& c) {
    // Only an AppImage says what it is at run time; other packages leave no mark.
    const char* appimage = std::getenv("APPIMAGE");
    if (appimage && *appimage) {
        c.call.resolve("appimage");
    } else {
        c.call.resolve(nullptr);
    }
}

void supports_multiple_windows(ServiceCall& c) { c.call.resolve(true); }

// Application run events are not sent to pages; register_listener and
// remove_listener are accepted so that a page can call them without failing.
void accept_listener_call(ServiceCall& c) {
    auto event = read_string(c.args, c.command, "event");
    if (!event) return c.call.reject(event.error());
    c.call.resolve(nullptr);
}

}  // namespace

Service app_service() {
    return {"app",
            {
                {"name", name},
                {"version", version},
                {"identifier", identifier},
                {"layer_version", layer_version_cmd},
                {"bundle_type", bundle_type},
                {"supports_multiple_windows", supports_multiple_windows},
                {"register_listener", accept_listener_call},
                {"remove_listener", accept_listener_call},
            }};
}

}  // namespace wvl::detail
