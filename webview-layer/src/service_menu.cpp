// The "menu" service: menus over GTK menus, held as resources, popped up as context menus.
// Its commands are added to the table below as they are written.
#include "services.hpp"

namespace wvl::detail {

Service menu_service() { return {"menu", {}}; }

}  // namespace wvl::detail
