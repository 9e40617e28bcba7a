#include "signin/jobs.hpp"

#include <cstdint>
#include <memory>
#include <string_view>

#include "common/text_util.hpp"
#include "signin/diag_line.hpp"
#include "shared_signin/lock.hpp"
#include "shared_signin/net.hpp"
#include "shared_signin/record.hpp"
#include "signin/last_signed_out.hpp"
#include "signin/store.hpp"
#include "shared_signin/vault.hpp"

namespace quennet::desktop_signin {
namespace {

using shared_signin::SigninError;

SigninError code_of(shared_signin::NetFailure failure) {
    if (failure == shared_signin::NetFailure::Refused) return SigninError::refused();
    return SigninError::from_code(shared_signin::net_failure_code(failure));
}

// A failure before the lock was taken: nothing to release.
JobResult fail(std::string_view job, SigninError error) {
    write_signin_line(std::string(job) + ": " + error.code());
    return base::err(std::move(error));
}

// Every path after the lock releases it before the line is written.
JobResult fail_locked(shared_signin::DeviceLock& lock, std::string_view job, SigninError error) {
    shared_signin::release_device_lock(lock);
    return fail(job, std::move(error));
}

// The last steps of mint and adopt: a new record from the redeemed session,
// written whole.
JobResult store_session(const shared_signin::SharedStore& store, shared_signin::DeviceLock& lock, std::string_view job,
                        const shared_signin::RedeemedSession& session) {
    auto record = shared_signin::SharedRecord::create(session.user_id, session.refresh_token);
    if (!record) return fail_locked(lock, job, SigninError::no_vault());
    if (!shared_signin::vault_write(store, record->to_json())) return fail_locked(lock, job, SigninError::no_vault());
    shared_signin::release_device_lock(lock);
    write_signin_line(std::string(job) + ": shared record written");
    return true;
}

// Redeems `ticket` under the held lock and stores the session.
JobResult redeem_and_store(const shared_signin::SharedStore& store, shared_signin::DeviceLock& lock, std::string_view job,
                           std::string_view ticket) {
    auto session = shared_signin::redeem_ticket(store.client, ticket);
    if (!session) return fail_locked(lock, job, code_of(session.error()));
    return store_session(store, lock, job, *session);
}

bool blank(std::string_view text) { return trim_unicode_space(text).empty(); }

}  // namespace

JobResult signin_mint_job(const std::string& access, const std::filesystem::path& dir) {
    const shared_signin::SharedStore store = make_shared_store(dir);
    if (blank(access)) return fail("mint", SigninError::from_code("bad-token"));
    auto lock = shared_signin::lock_device(store.dir, store.lock_timeout);
    if (!lock) return fail("mint", SigninError::busy());
    // The token goes out exactly as the page gave it.
    auto ticket = shared_signin::mint_ticket(store.client, access);
    if (!ticket) return fail_locked(*lock, "mint", code_of(ticket.error()));
    return redeem_and_store(store, *lock, "mint", *ticket);
}

JobResult signin_adopt_job(const std::string& ticket, const std::filesystem::path& dir) {
    const shared_signin::SharedStore store = make_shared_store(dir);
    if (blank(ticket)) return fail("adopt", SigninError::from_code("bad-ticket"));
    auto lock = shared_signin::lock_device(store.dir, store.lock_timeout);
    if (!lock) return fail("adopt", SigninError::busy());
    return redeem_and_store(store, *lock, "adopt", ticket);
}

JobResult signin_forget_job(const std::filesystem::path& dir, bool own_marker) {
    const shared_signin::SharedStore store = make_shared_store(dir);
    shared_signin::MarkerClaim claim;
    if (own_marker) {
        // Only a value that is still ours is put back; a newer one seen by a
        // check meanwhile stays.
        auto before = std::make_shared<std::int64_t>(0);
        claim.claim = [before](std::int64_t value) {
            *before = last_signed_out_at.load();
            while (*before < value && !last_signed_out_at.compare_exchange_weak(*before, value)) {
            }
        };
        claim.unclaim = [before](std::int64_t value) {
            std::int64_t expected = value;
            (void)last_signed_out_at.compare_exchange_strong(expected, *before);
        };
    }
    auto result = shared_signin::sign_out_everywhere(store, claim);
    if (!result) return fail("forget", result.error());
    write_signin_line(*result ? "forget: record removed" : "forget: no record");
    return *result;
}

}  // namespace quennet::desktop_signin
