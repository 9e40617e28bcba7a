/*
 * Trades a stored shared record for a one-time address that the main window can open. Under the
 * device lock the record is loaded, its refresh token exchanged, the rotated record written back
 * and a ticket minted, in that order. A step that fails yields a reason, which is logged, and the
 * caller gets its plain start address back.
 */
#include "signin/start_step.hpp"

#include <variant>

#include "base/result.hpp"
#include "signin/diag_line.hpp"
#include "shared_signin/dir.hpp"
#include "signin/enabled.hpp"
#include "signin/last_signed_out.hpp"
#include "shared_signin/lock.hpp"
#include "shared_signin/net.hpp"
#include "shared_signin/record.hpp"
#include "signin/store.hpp"
#include "shared_signin/url.hpp"
#include "shared_signin/vault.hpp"

namespace quennet::desktop_signin {

std::string_view start_reason_text(StartReason reason) {
    switch (reason) {
        case StartReason::NoRecord: return "no-record";
        case StartReason::Refused: return "refused";
        case StartReason::Offline: return "offline";
        case StartReason::Busy: return "busy";
        case StartReason::NoVault: return "no-vault";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "offline";
}

namespace {

// Refused exchanges end the shared sign-in for every program; anything else
// only means the platform could not be used now.
StartReason reason_of(shared_signin::NetFailure failure) {
    return failure == shared_signin::NetFailure::Refused ? StartReason::Refused : StartReason::Offline;
}

// Steps under the held lock: the hand-off address, or why there is none.
base::Result<std::string, StartReason> hand_off_under_lock(const shared_signin::SharedStore& store,
                                                           const std::string& start_url) {
    auto loaded = shared_signin::load_shared_record(store);
    if (std::holds_alternative<shared_signin::VaultFailure>(loaded)) return base::err(StartReason::NoVault);
    if (std::holds_alternative<shared_signin::NoRecord>(loaded)) return base::err(StartReason::NoRecord);
    const auto& record = std::get<shared_signin::SharedRecord>(loaded);

    auto tokens = shared_signin::refresh_tokens(store.client, record.refresh_token);
    if (!tokens) {
        // Only a refusal drops the record; after any other failure it stays, so a later start can
        // try the exchange again.
        if (tokens.error() == shared_signin::NetFailure::Refused) (void)shared_signin::vault_delete(store);
        return base::err(reason_of(tokens.error()));
    }

    auto rotated = shared_signin::SharedRecord::create(record.user_id, tokens->refresh_token);
    if (!rotated) return base::err(StartReason::NoVault);
    // Written before the ticket is minted, so that losing the network in the next exchange still
    // leaves the newest refresh token stored for a later start.
    if (!shared_signin::vault_write(store, rotated->to_json())) return base::err(StartReason::NoVault);

    auto ticket = shared_signin::mint_ticket(store.client, tokens->token);
    if (!ticket) {
        // Also removes the record rotated just above.
        if (ticket.error() == shared_signin::NetFailure::Refused) (void)shared_signin::vault_delete(store);
        return base::err(reason_of(ticket.error()));
    }
    return shared_signin::handoff_url(*ticket, shared_signin::next_path_of(start_url));
}

}  // namespace

std::string start_shared_session(const std::string& start_url) {
    if (!shared_signin_enabled()) {
        write_signin_line("start: off");
        return start_url;
    }

    const shared_signin::SharedStore store = make_shared_store(shared_signin::signin_dir());
    // Sign-outs older than this start do not count for the watcher.
    last_signed_out_at.exchange(shared_signin::read_signed_out_at(store.dir));

    // Busy stands when the lock is not obtained, since only the locked branch overwrites it.
    base::Result<std::string, StartReason> outcome = base::err(StartReason::Busy);
    if (auto lock = shared_signin::lock_device(store.dir, store.lock_timeout)) {
        outcome = hand_off_under_lock(store, start_url);
        // The lock covers the whole load, refresh, write and mint sequence, and is given back
        // before either log line is written.
        shared_signin::release_device_lock(*lock);
    }

    if (!outcome) {
        write_signin_line("start: own sign-in (" + std::string(start_reason_text(outcome.error())) + ")");
        return start_url;
    }
    write_signin_line("start: shared session \u2192 ticket hand-off");
    return std::move(outcome).value();
}

}  // namespace quennet::desktop_signin
