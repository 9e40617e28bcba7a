/*
 * Assembles what one sign-in operation needs, with its own HTTP client each time.
 */
#include "signin/store.hpp"

#include <chrono>

namespace quennet::desktop_signin {

shared_signin::SharedStore make_shared_store(const std::filesystem::path& dir) {
    auto ids = shared_signin::vault_entry_ids();
    shared_signin::SharedStore store;
    store.service = std::move(ids.service);
    store.account = std::move(ids.account);
    store.dir = dir;
    // Bounds the wait for the device lock; mint, adopt and start report busy without it.
    store.lock_timeout = std::chrono::seconds(3);
    store.client = shared_signin::signin_http_client();
    return store;
}

}  // namespace quennet::desktop_signin
