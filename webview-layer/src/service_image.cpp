// The "image" service: images held as resources: new, from_bytes, from_path, rgba, size.
// Its commands are added to the table below as they are written.
#include "services.hpp"

namespace wvl::detail {

Service image_service() { return {"image", {}}; }

}  // namespace wvl::detail
