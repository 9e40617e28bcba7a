// The blocking sign-in jobs behind the page's mint, share and forget commands.
// Each builds its own SharedStore, blocks its thread (lock wait, secret store,
// web exchanges, all bounded) and writes exactly one "[pelko-signin] " line.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.hpp"
#include "shared_signin/signout.hpp"

namespace quennet::desktop_signin {

// Mint and adopt succeed only with true; forget with whether a valid record
// was stored. A failure carries its sign-in code.
using JobResult = base::Result<bool, shared_signin::SigninError>;

// Turns the page's access token into a stored shared record: ticket, redeem,
// new record, secret-store write, all under the device lock.
JobResult signin_mint_job(const std::string& access, const std::filesystem::path& dir);

// The same from a single-sign-on ticket: redeem, new record, write.
JobResult signin_adopt_job(const std::string& ticket, const std::filesystem::path& dir);

// Signs out everywhere. With `own_marker`, the new signed-out-at marker is
// stored in last_signed_out_at before it appears in the folder (and the old
// value put back when it cannot be written), so this process's own watcher
// and focus check never take this sign-out for one from elsewhere.
JobResult signin_forget_job(const std::filesystem::path& dir, bool own_marker = false);

}  // namespace quennet::desktop_signin
