// The "window" service: window queries of the calling window (title, sizes, positions, states, monitors) and the maximize toggle.
// Its commands are added to the table below as they are written.
#include "services.hpp"

namespace wvl::detail {

Service window_service() { return {"window", {}}; }

}  // namespace wvl::detail
