/*
 * Reads the environment anew on each call; an unset variable leaves the shared sign-in on.
 */
#include "signin/enabled.hpp"

#include "common/text_util.hpp"

namespace quennet::desktop_signin {

bool shared_signin_enabled() {
    const auto value = utf8_env("PELKO_SHARED_SIGNIN");
    return !value || trim_unicode_space(*value) != "0";
}

}  // namespace quennet::desktop_signin
