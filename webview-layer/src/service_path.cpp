// The "path" service: paths: basename, dirname, extname, is_absolute, join, normalize, resolve, resolve_directory.
// Its commands are added to the table below as they are written.
#include "services.hpp"

namespace wvl::detail {

Service path_service() { return {"path", {}}; }

}  // namespace wvl::detail
