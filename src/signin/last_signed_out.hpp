// The newest signed-out-at marker this process has seen or made itself.
#pragma once

#include <atomic>
#include <cstdint>

namespace quennet::desktop_signin {

// 0 at start; set by the start step, the forget-here command and the
// signed-out-elsewhere checks.
extern std::atomic<std::int64_t> last_signed_out_at;

}  // namespace quennet::desktop_signin
