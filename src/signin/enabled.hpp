// The switch that turns the shared sign-in off.
#pragma once

namespace quennet::desktop_signin {

// Off only when PELKO_SHARED_SIGNIN holds valid UTF-8 that is exactly "0"
// once Unicode white space is trimmed from both ends. Read on every call.
bool shared_signin_enabled();

}  // namespace quennet::desktop_signin
