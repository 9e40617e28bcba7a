#include "main/dispatcher.hpp"

#include <array>
#include <iterator>
#include <memory>
#include <string_view>

#include "commands/page_signals.hpp"
#include "commands/panel_windows.hpp"
#include "commands/tts.hpp"
#include "commands/updater.hpp"
#include "commands/window_ctl.hpp"
#include "main/command_list_check.hpp"
#include "manifest_commands.hpp"
#include "signin/commands.hpp"

namespace quennet {

namespace {

enum class Mode {
    Sync,   // runs here on the main thread and has answered when dispatch returns
    Async,  // moved onto a run-time worker; answers from there
};

using Body = void (*)(wvl::CommandCall&);

struct Command {
    std::string_view name;
    Mode mode;
    Body body;
};

// The sign-in commands live with the rest of the sign-in integration.
using desktop_signin::pelko_signin_forget;
using desktop_signin::pelko_signin_forget_here;
using desktop_signin::pelko_signin_mint;
using desktop_signin::pelko_signin_share;
using desktop_signin::pelko_signin_state;

constexpr Command kCommands[] = {
    {"tts_available", Mode::Sync, tts_available},
    {"tts_speak", Mode::Sync, tts_speak},
    {"tts_stop", Mode::Sync, tts_stop},
    {"pelko_app_ready", Mode::Sync, pelko_app_ready},
    {"pelko_gate_open", Mode::Sync, pelko_gate_open},
    {"pelko_gate_show", Mode::Sync, pelko_gate_open},
    {"pelko_window_ctl", Mode::Async, pelko_window_ctl},
    {"pelko_open_window", Mode::Async, pelko_open_window},
    {"pelko_open_app_window", Mode::Sync, pelko_open_app_window},
    {"pelko_signin_state", Mode::Sync, pelko_signin_state},
    {"pelko_signin_mint", Mode::Async, pelko_signin_mint},
    {"pelko_signin_share", Mode::Async, pelko_signin_share},
    {"pelko_signin_forget", Mode::Async, pelko_signin_forget},
    {"pelko_signin_forget_here", Mode::Async, pelko_signin_forget_here},
    {"pelko_update_begin", Mode::Sync, pelko_update_begin},
    {"pelko_update_chunk", Mode::Sync, pelko_update_chunk},
    {"pelko_update_install", Mode::Sync, pelko_update_install},
};

// Granted by the manifest, handled by no body here: calls of these are
// declined and answered as not found.
constexpr std::string_view kUnhandledCommands[] = {"ovra_devtools", "ovra_private_window", "ovra_set_options"};

constexpr auto kTableNames = [] {
    std::array<std::string_view, std::size(kCommands)> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = kCommands[i].name;
    return names;
}();

constexpr CommandListMismatch kTableVsManifest =
    compare_command_lists(kTableNames, generated::manifest_commands, kUnhandledCommands);
static_assert(kTableVsManifest != CommandListMismatch::DuplicateInTable, "a command is twice in the table");
static_assert(kTableVsManifest != CommandListMismatch::NotInManifest,
              "a command of the table is missing from config/permissions/app.json");
static_assert(kTableVsManifest != CommandListMismatch::NotInTable,
              "a command of config/permissions/app.json has no entry in the table nor in kUnhandledCommands");
static_assert(kTableVsManifest != CommandListMismatch::UnhandledInTable,
              "a command of kUnhandledCommands is in the table");
static_assert(kTableVsManifest != CommandListMismatch::UnhandledNotInManifest,
              "a command of kUnhandledCommands is missing from config/permissions/app.json");
static_assert(kTableVsManifest == CommandListMismatch::None);

// Nothing may escape towards the page: a body that throws (out of memory)
// leaves its call unanswered, and a call dropped unanswered is rejected.
void run(Body body, wvl::CommandCall& call) noexcept {
    try {
        body(call);
    } catch (...) {
    }
}

}  // namespace

bool dispatch_page_command(wvl::CommandCall& call) {
    const std::string& name = call.name();
    for (const Command& c : kCommands) {
        if (c.name != name) continue;
        if (c.mode == Mode::Sync) {
            run(c.body, call);
            return true;
        }
        // The task owns the call from here; nothing waits for it.
        auto moved = std::make_shared<wvl::CommandCall>(std::move(call));
        moved->app().runtime().spawn([moved, body = c.body] { run(body, *moved); });
        return true;
    }
    return false;
}

}  // namespace quennet
