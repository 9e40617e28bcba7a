// The start step of the shared session: turns a shared sign-in left by another
// desktop program of the platform into a one-time hand-off address.
#pragma once

#include <string>
#include <string_view>

namespace quennet::desktop_signin {

// Why the main window falls back to the page's own sign-in.
enum class StartReason { NoRecord, Refused, Offline, Busy, NoVault };

// "no-record", "refused", "offline", "busy" or "no-vault".
std::string_view start_reason_text(StartReason reason);

// The main window's first page: the hand-off address when a stored record
// could be refreshed, rotated and turned into a ticket, else a copy of
// `start_url`. Blocks the calling thread (lock wait and web exchanges, all
// bounded); writes exactly one "[pelko-signin] start: ..." line, after the
// device lock has been released. With the shared sign-in on, it first sets
// last_signed_out_at from the signed-out-at marker.
std::string start_shared_session(const std::string& start_url);

}  // namespace quennet::desktop_signin
