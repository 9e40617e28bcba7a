// The secret-store item holding the shared record, through the Secret Service.
//
// Every operation is bounded: the exchanges with the bus and the service of
// one operation end within 5 s in all, and a step that may have to show an
// unlock prompt (unlocking a locked item, creating an item in a locked
// collection) within 20 s; a call that runs out of time is cancelled and
// fails with a text. Safe to call from any thread: each call runs its own
// main context and never iterates the global default one.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <variant>

#include "base/result.hpp"
#include "shared_signin/net.hpp"
#include "shared_signin/record.hpp"

namespace shared_signin {

struct VaultEntryIds {
    std::string service;  // the build's vault service name
    std::string account;  // "shared"
};
VaultEntryIds vault_entry_ids();

// The bundle that every sign-in operation receives.
struct SharedStore {
    std::string service;
    std::string account;
    std::filesystem::path dir;
    std::chrono::milliseconds lock_timeout{3000};
    HttpClient client;
};

// The item's identity: found by the attributes service, username and target
// ("default"); written with those and application = "pelko-desktop-signin".
struct VaultEntry {
    std::string service;
    std::string account;
};

base::Result<VaultEntry, std::string> vault_entry(const SharedStore& store);
// Creates the item or replaces the secret of the existing one.
base::Result<void, std::string> vault_write(const SharedStore& store, std::string_view secret);
// Success also when there was no item.
base::Result<void, std::string> vault_delete(const SharedStore& store);

struct NoRecord {};
struct VaultFailure {
    std::string text;
};
// A valid record; no record (no item, or an unusable text); or a failure of the store.
using LoadResult = std::variant<SharedRecord, NoRecord, VaultFailure>;

LoadResult load_shared_record(const SharedStore& store);

// The item's secret as stored, for tests and tools: none when there is no item.
base::Result<std::optional<std::string>, std::string> vault_read_text(const SharedStore& store);

}  // namespace shared_signin
