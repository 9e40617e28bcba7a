// The "resources" service: a page lets go of an image, menu or menu item.
//
//   close {rid} -> null; "resource N not found" for an id that holds nothing.
// A menu item that is closed stays in the menus that hold it.
#include "app_state.hpp"
#include "resource_table.hpp"
#include "service_args.hpp"
#include "services.hpp"

namespace wvl::detail {

namespace {

void close(ServiceCall& c) {
    auto rid = read_u64(c.args, c.command, "rid");
    if (!rid) return c.call.reject(rid.error());
    if (!resources_of(c.app).close(*rid)) return c.call.reject("resource " + std::to_string(*rid) + " not found");
    c.call.resolve(nullptr);
}

}  // namespace

Service resources_service() { return {"resources", {{"close", close}}}; }

}  // namespace wvl::detail
