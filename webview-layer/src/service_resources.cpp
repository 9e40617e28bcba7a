// The "resources" service: resources: closing a resource that a page holds by id.
// Its commands are added to the table below as they are written.
#include "services.hpp"

namespace wvl::detail {

Service resources_service() { return {"resources", {}}; }

}  // namespace wvl::detail
