// Window commands never wait behind sign-in work: with the secret store
// stalled (its daemon stopped, so every read waits out its bound), many
// sign-in state calls in flight occupy the run time, and window commands
// from the same page still answer promptly.
#include <signal.h>

#include <chrono>
#include <string>

#include "command_page.hpp"

namespace {

using namespace std::chrono_literals;
using harness::Program;
using harness::Standin;
using nlohmann::json;

// Stops the keyring daemon of the sandbox for its lifetime.
class StoppedKeyring {
public:
    StoppedKeyring() {
        pid_ = std::atoi(harness::shell_output("pgrep -x gnome-keyring-d | head -n 1").c_str());
        if (pid_ > 0) kill(pid_, SIGSTOP);
    }
    ~StoppedKeyring() { resume(); }
    void resume() {
        if (pid_ > 0) kill(pid_, SIGCONT);
        pid_ = 0;
    }
    bool stopped() const { return pid_ > 0; }

private:
    pid_t pid_ = 0;
};

// Fires many state reads without waiting, then times window commands one
// after the other; the state answers are reported when all have come.
constexpr const char* kPage = R"JS(
  pqReport('ready', true);
  await waitFor('/stall/go');
  const states = [];
  for (let i = 0; i < 48; i++) states.push(call('pelko_signin_state', {}));
  await sleep(300);
  const took = [];
  const answers = [];
  for (let i = 0; i < 6; i++) {
    const t = performance.now();
    answers.push(await call('pelko_window_ctl', { op: 'front' }));
    took.push(Math.round(performance.now() - t));
  }
  pqReport('window', { took, answers });
  pqReport('states', await Promise.all(states));
)JS";

TEST(FaultStalledKeyring, WindowCommandsAnswerWhileSigninReadsWait) {
    Standin::reset();
    Standin::set_page(cmdpage::panel_page_url(), cmdpage::page(kPage));
    Program program(cmdpage::program_options({{"PELKO_SHARED_SIGNIN", "1"}}));
    ASSERT_FALSE(cmdpage::report("ready", 30s).is_null());

    StoppedKeyring keyring;
    ASSERT_TRUE(keyring.stopped()) << "no keyring daemon in the sandbox";
    Standin::set_page(cmdpage::web_origin() + "/stall/go", "go", "text/plain");
    json window = cmdpage::report("window", 90s);
    keyring.resume();

    ASSERT_EQ(window["answers"].size(), 6u);
    for (const auto& a : window["answers"]) EXPECT_EQ(a, json({{"ok", nullptr}}));
    // A read of the stalled store waits 5 s; a window command that queued
    // behind one would take at least that.
    for (const auto& ms : window["took"]) EXPECT_LT(ms.get<int>(), 2500) << window.dump();

    // The reads end within their bound, as signed out.
    json states = cmdpage::report("states", 90s);
    ASSERT_EQ(states.size(), 48u);
    for (const auto& s : states) EXPECT_EQ(s, json({{"ok", {{"signed_in", false}}}}));
    program.terminate();
}

}  // namespace
