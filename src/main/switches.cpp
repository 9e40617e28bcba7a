// The two switches that report or end the shared sign-in without a window.
#include "main/switches.hpp"

#include <glib.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <mutex>

#include "shared_signin/dir.hpp"
#include "shared_signin/signout.hpp"
#include "signin/store.hpp"
#include "shared_signin/vault.hpp"

namespace quennet {
namespace {

// Nothing but the result line may appear on this path, so library messages
// are dropped.
GLogWriterOutput drop_log(GLogLevelFlags, const GLogField*, gsize, gpointer) { return G_LOG_WRITER_HANDLED; }

void print_line(std::FILE* stream, const std::string& line) {
    // A closed pipe must not end the process or change its status.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string text = line + "\n";
    (void)std::fwrite(text.data(), 1, text.size(), stream);
    (void)std::fflush(stream);
}

}  // namespace

std::optional<int> run_signin_switches(const std::vector<std::string>& args) {
    const bool sign_out = std::find(args.begin(), args.end(), "--pelko-signout") != args.end();
    const bool state = std::find(args.begin(), args.end(), "--pelko-signin-state") != args.end();
    if (!sign_out && !state) return std::nullopt;

    static std::once_flag quiet;  // GLib allows one writer per process
    std::call_once(quiet, [] { g_log_set_writer_func(drop_log, nullptr, nullptr); });
    const shared_signin::SharedStore store = desktop_signin::make_shared_store(shared_signin::signin_dir());

    if (state) {
        const auto loaded = shared_signin::load_shared_record(store);
        const bool signed_in = std::holds_alternative<shared_signin::SharedRecord>(loaded);
        print_line(stdout, std::string("shared sign-in: ") + (signed_in ? "signed in" : "signed out"));
        return 0;
    }

    auto result = shared_signin::sign_out_everywhere(store);
    if (!result) {
        print_line(stderr, "shared sign-in: sign-out failed (" + result.error().code() + ")");
        return 2;
    }
    print_line(stdout, std::string("shared sign-in: signed out (") + (*result ? "record removed" : "no record") + ")");
    return 0;
}

}  // namespace quennet
