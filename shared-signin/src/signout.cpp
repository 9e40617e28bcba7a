/*
 * Signs out on the platform and on this device, taking the device lock before the record is read
 * and releasing it after the marker is written.
 */
#include "shared_signin/signout.hpp"

#include "shared_signin/dir.hpp"
#include "shared_signin/lock.hpp"

namespace shared_signin {

base::Result<bool, SigninError> sign_out_everywhere(const SharedStore& store, const MarkerClaim& claim) {
    auto lock = lock_device(store.dir, store.lock_timeout);
    if (!lock) return base::err(SigninError::busy());

    const LoadResult loaded = load_shared_record(store);
    if (std::holds_alternative<VaultFailure>(loaded)) return base::err(SigninError::no_vault());
    const auto* record = std::get_if<SharedRecord>(&loaded);
    // logout_everywhere reports no outcome, so the local deletion goes ahead either way.
    if (record) logout_everywhere(store.client, record->refresh_token);

    if (auto deleted = vault_delete(store); !deleted) return base::err(SigninError::no_vault());
    (void)write_signed_out_at(store.dir, claim);
    release_device_lock(*lock);
    return record != nullptr;
}

}  // namespace shared_signin
