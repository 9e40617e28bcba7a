// The "__channel__" service: data channels; no page reaches it through the access table.
// Its commands are added to the table below as they are written.
#include "services.hpp"

namespace wvl::detail {

Service channel_service() { return {"__channel__", {}}; }

}  // namespace wvl::detail
