// The SharedStore that each sign-in operation of the program assembles.
#pragma once

#include <filesystem>

#include "shared_signin/vault.hpp"

namespace quennet::desktop_signin {

// The shared item's service and account, `dir`, a 3 s lock time-out and a
// new sign-in HTTP client.
shared_signin::SharedStore make_shared_store(const std::filesystem::path& dir);

}  // namespace quennet::desktop_signin
