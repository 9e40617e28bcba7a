/*
 * Returns the main window to its start page once a newer signed-out marker appears. A detached
 * thread and a focus listener run the same check, which compares the marker in the sign-in folder
 * with last_signed_out_at. Both can run at once, so the one that wins the exchange acts and the
 * other only probes the window.
 */
#include "signin/watcher.hpp"

#include <chrono>
#include <cstdint>
#include <system_error>
#include <thread>

#include "signin/diag_line.hpp"
#include "shared_signin/dir.hpp"
#include "signin/enabled.hpp"
#include "signin/last_signed_out.hpp"
#include "weburl/url.hpp"

namespace quennet::desktop_signin {

bool check_signed_out_elsewhere(const wvl::Window& main_window, const std::string& start_url) {
    const std::int64_t marker = shared_signin::read_signed_out_at(shared_signin::signin_dir());
    // With 100 seen and 120 in the folder, the claim stores 120; the next check finds 120 no
    // greater than 120 and leaves the window alone.
    std::int64_t seen = last_signed_out_at.load();
    // A failed exchange means another check claimed a newer value meanwhile.
    if (marker > seen && last_signed_out_at.compare_exchange_strong(seen, marker)) {
        write_signin_line("signed out elsewhere: clearing this app's cookies and showing the sign-in wall");
        // An address that does not parse skips the navigation, but the data is cleared all the
        // same.
        auto start = weburl::parse(start_url);
        if (wvl::is_main_thread()) {
            // The focus check: the handler returns at once, and the window is
            // navigated from the loop once its data is gone (its outcome is
            // dropped, as the focus check's result is).
            std::string href = start ? start->href() : std::string();
            main_window.clear_browsing_data_then([window = main_window, href](wvl::Result<void>) {
                if (!href.empty()) (void)window.navigate(href);
            });
            return main_window.url().ok();
        }
        (void)main_window.clear_browsing_data();
        if (start) return main_window.navigate(start->href()).ok();
    }
    // Asking for the address serves as a test that the window still exists, which decides whether
    // the watcher thread goes on.
    return main_window.url().ok();
}

void signin_watch_loop(wvl::Window main_window, std::string start_url) noexcept {
    using namespace std::chrono_literals;
    try {
        do {
            std::this_thread::sleep_for(1s + 500000000ns);
        } while (check_signed_out_elsewhere(main_window, start_url));
    } catch (...) {
        // Out of memory: stop watching.
    }
}

void signout_check_on_focus(const wvl::Window& main_window, const std::string& start_url,
                            wvl::WindowEvent event) noexcept {
    if (event != wvl::WindowEvent::FocusGained) return;
    try {
        (void)check_signed_out_elsewhere(main_window, start_url);
    } catch (...) {
    }
}

base::Result<void, std::string> start_signout_watch(const wvl::Window& main_window, const std::string& start_url) {
    if (!shared_signin_enabled()) return {};
    main_window.on_event([window = main_window, url = start_url](wvl::WindowEvent event) {
        signout_check_on_focus(window, url, event);
    });
    try {
        // The thread gets its own copies of both arguments, so it may outlive this call. The focus
        // listener is already in place if the spawn fails.
        std::thread(signin_watch_loop, main_window, start_url).detach();
    } catch (const std::system_error&) {
        return base::err(std::string("failed to spawn thread"));
    }
    return {};
}

}  // namespace quennet::desktop_signin
