/*
 * Holds the process-wide marker that sign-out checks compare against and advance.
 */
#include "signin/last_signed_out.hpp"

namespace quennet::desktop_signin {

std::atomic<std::int64_t> last_signed_out_at{0};

}  // namespace quennet::desktop_signin
