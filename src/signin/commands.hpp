// The page's sign-in commands. Error answers are plain texts: "no" (not the
// program's own page), "worker" (the blocking job did not run to its end) or
// a sign-in code of the jobs.
#pragma once

#include <string>

#include "base/result.hpp"
#include "wvl/app.hpp"

namespace quennet::desktop_signin {

// {"signed_in": bool}; a store failure reads as false. Called on the main
// thread; the own-page check runs there, the secret-store read on the
// blocking pool, and the call is answered from there.
void pelko_signin_state(wvl::CommandCall& call);

// Asynchronous (run-time worker); each waits for its job on the blocking pool.
void pelko_signin_mint(wvl::CommandCall& call);         // key `access`
void pelko_signin_share(wvl::CommandCall& call);        // key `ticket`
void pelko_signin_forget(wvl::CommandCall& call);
void pelko_signin_forget_here(wvl::CommandCall& call);  // also clears and reloads the caller

// The sign-out of both forget commands: false at once when the shared sign-in
// is off, else the forget job's result; "worker" when it did not run to its end.
// `own_marker`: the job takes the new marker as this process's own (see
// signin_forget_job).
base::Result<bool, std::string> run_forget_on_worker(const wvl::App& app, bool own_marker = false);

}  // namespace quennet::desktop_signin
