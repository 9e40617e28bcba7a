// Noticing a sign-out everywhere made by any desktop program of the platform:
// a newer signed-out-at marker clears the main window's website data and shows
// the start address again.
#pragma once

#include <string>

#include "base/result.hpp"
#include "wvl/app.hpp"

namespace quennet::desktop_signin {

// One check. A marker newer than last_signed_out_at is claimed with a
// compare-and-exchange, so only one check acts on a given value; the claimer
// logs, clears the window's data and navigates to `start_url`. Gives whether
// watching should go on: false once the window is gone or the navigation
// request failed. On the main thread (the focus check) nothing is waited
// for: the clearing is started and the navigation follows it from the loop.
bool check_signed_out_elsewhere(const wvl::Window& main_window, const std::string& start_url);

// The watcher thread's body: a check every 1.5 s until one gives false.
void signin_watch_loop(wvl::Window main_window, std::string start_url) noexcept;

// The main window's event listener: checks when the window gains the focus.
void signout_check_on_focus(const wvl::Window& main_window, const std::string& start_url,
                            wvl::WindowEvent event) noexcept;

// Adds the focus listener and starts the detached watcher thread, each with
// its own copy of `start_url`; nothing when the shared sign-in is off. Fails
// with "failed to spawn thread".
base::Result<void, std::string> start_signout_watch(const wvl::Window& main_window, const std::string& start_url);

}  // namespace quennet::desktop_signin
