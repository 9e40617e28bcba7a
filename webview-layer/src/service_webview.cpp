// The "webview" service: web views: the list of web views, their position and size, and the developer-tools toggle.
// Its commands are added to the table below as they are written.
#include "services.hpp"

namespace wvl::detail {

Service webview_service() { return {"webview", {}}; }

}  // namespace wvl::detail
