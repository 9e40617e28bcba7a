// Noticing a sign-out everywhere made elsewhere, in the real program: the
// watcher thread, the focus check, and what happens when neither may act.
#include <sys/inotify.h>
#include <poll.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <thread>

#include "build_settings.hpp"
#include "sandboxed/signin_support.hpp"

namespace {

using namespace signin_test;
using namespace harness;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kHost(settings::web_host);
const std::string kElsewhere = "signed out elsewhere: clearing this app's cookies and showing the sign-in wall";

#if defined(__x86_64__)
constexpr long kClockNanosleep = 230;
#elif defined(__aarch64__)
constexpr long kClockNanosleep = 115;
#endif

// How many threads of `pid` sleep in a 1.5 s sleep right now: the watcher
// spends nearly all of its life there. Read from /proc: the thread's system
// call and the time it asked for.
int watcher_threads_now(pid_t pid) {
    int found = 0;
    const std::string base = "/proc/" + std::to_string(pid);
    const int mem = ::open((base + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
    if (mem < 0) return -1;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator(base + "/task", ec)) {
        std::ifstream in(task.path() / "syscall");
        std::string nr, a0, a1, request;
        if (!(in >> nr >> a0 >> a1 >> request) || std::strtol(nr.c_str(), nullptr, 10) != kClockNanosleep) continue;
        timespec asked{};
        const auto address = static_cast<off_t>(std::strtoull(request.c_str(), nullptr, 16));
        if (::pread(mem, &asked, sizeof asked, address) != sizeof asked) continue;
        if (asked.tv_sec == 1 && asked.tv_nsec == 500000000) ++found;
    }
    ::close(mem);
    return found;
}

// The most seen over a few samples (a thread briefly awake is not missed).
int watcher_threads(pid_t pid) {
    int most = 0;
    for (int i = 0; i < 8; ++i) {
        most = std::max(most, watcher_threads_now(pid));
        std::this_thread::sleep_for(250ms);
    }
    return most;
}

void xdotool(std::vector<std::string> args) {
    Program::Options o;
    o.path = "xdotool";
    o.args = std::move(args);
    auto r = run_program(o, 15s);
    EXPECT_EQ(r.status, 0) << r.err;
}
void activate(const std::string& window) { xdotool({"windowactivate", "--sync", window}); }

std::size_t elsewhere_lines(Program& p) {
    auto lines = signin_lines(p.stderr_text());
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), kElsewhere));
}

// The first landing report of the page at `href`.
std::optional<json> wait_landing(const std::string& href, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    do {
        for (const auto& r : Standin::reports())
            if (r.at("name") == "landing" && r.at("data").at("href") == href) return r.at("data");
        std::this_thread::sleep_for(50ms);
    } while (Clock::now() < deadline);
    return std::nullopt;
}

class SignedOutElsewhere : public ::testing::Test {
protected:
    void SetUp() override {
        Standin::reset();
        dir = fs::path(temp_dir("signin")) / "shared";
        clear_record(store_for(dir));
    }
    // An instance whose main window starts on its own steps page at `path`.
    std::unique_ptr<Program> start(const std::string& path, const json& steps = json::array(), bool on = true) {
        const std::string url = "https://" + kHost + path;
        Standin::set_page(url, steps_page(steps));
        Program::Options o;
        o.args = {url};
        o.env = {{"PELKO_SIGNIN_DIR", dir.string()}};
        if (on) o.unset_env = {"PELKO_SHARED_SIGNIN"};
        else o.env.push_back({"PELKO_SHARED_SIGNIN", "0"});
        auto p = std::make_unique<Program>(o);
        const auto deadline = Clock::now() + 30s;
        while (!started_report(url) && Clock::now() < deadline) std::this_thread::sleep_for(100ms);
        EXPECT_EQ(started_report(url).value_or(json()).value("cookie", ""), "c=1") << p->stderr_text();
        return p;
    }
    // An instance whose page opens a second window of its own: the other
    // window to give the focus to. Gives the main and the side window.
    std::pair<std::string, std::string> with_side_window(std::unique_ptr<Program>& p, bool on = true) {
        const std::string side = "https://" + kHost + "/app/quennet/side";
        Standin::set_page(side, kLandingPage);
        p = start("/app/quennet/a", json::array({{"pelko_open_window", {{"url", side}, {"label", "pelko-battle-1"}}}}), on);
        EXPECT_TRUE(wait_landing(side, 20s));
        std::vector<std::string> windows;
        for (int i = 0; i < 50 && windows.size() < 2; ++i) {
            windows = x_windows_of(p->pid());
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_EQ(windows.size(), 2u);
        windows.resize(2);
        return {windows[0], windows[1]};
    }
    fs::path dir;
};

TEST_F(SignedOutElsewhere, SignOutSwitchResetsEveryRunningInstanceOnce) {
    auto a = start("/app/quennet/a");
    auto b = start("/app/quennet/b");
    Program::Options o;
    o.args = {"--pelko-signout"};
    o.env = {{"PELKO_SIGNIN_DIR", dir.string()}};
    auto signout = run_program(o);
    ASSERT_EQ(signout.status, 0) << signout.err;
    const auto signed_out = Clock::now();

    for (const std::string path : {"/app/quennet/a", "/app/quennet/b"}) {
        auto landing = wait_landing("https://" + kHost + path, 5s);
        ASSERT_TRUE(landing) << path;
        EXPECT_EQ(landing->at("cookie"), "") << path;
    }
    EXPECT_LT(Clock::now() - signed_out, 2500ms);  // one watcher period and a page load
    std::this_thread::sleep_for(3500ms);
    EXPECT_EQ(elsewhere_lines(*a), 1u) << a->stderr_text();
    EXPECT_EQ(elsewhere_lines(*b), 1u) << b->stderr_text();
}

// With the watcher's phase known from its reads of the marker, a focus gained
// right after a sign-out acts well before the watcher's next check, which
// then finds nothing new. A marker that goes down is no sign-out.
TEST_F(SignedOutElsewhere, FocusGainedActsFirstAndTheWatcherFindsNothingNew) {
    const long long marker = 1700000000000;
    write_marker(dir, marker);
    std::unique_ptr<Program> a;
    auto [main_window, side_window] = with_side_window(a);
    ASSERT_FALSE(side_window.empty());
    activate(side_window);

    const int watch = ::inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, (dir / "signed-out-at").c_str(), IN_OPEN), 0);
    pollfd p{watch, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 5000), 1);  // the watcher just read the marker
    const auto tick = Clock::now();
    ::close(watch);

    write_marker(dir, marker + 1);
    activate(main_window);
    ASSERT_TRUE(a->wait_stderr(kElsewhere, 5s));
    EXPECT_LT(Clock::now() - tick, 1300ms) << "acted on by the watcher, not by the focus check";
    auto landing = wait_landing("https://" + kHost + "/app/quennet/a", 5s);
    ASSERT_TRUE(landing);
    EXPECT_EQ(landing->at("cookie"), "");

    write_marker(dir, marker - 5);
    activate(side_window);
    activate(main_window);
    std::this_thread::sleep_for(3500ms);
    EXPECT_EQ(elsewhere_lines(*a), 1u) << a->stderr_text();
}

TEST_F(SignedOutElsewhere, ClosingTheMainWindowEndsTheWatcherThread) {
    std::unique_ptr<Program> a;
    auto [main_window, side_window] = with_side_window(a);
    ASSERT_FALSE(main_window.empty());
    EXPECT_EQ(watcher_threads(a->pid()), 1);

    xdotool({"windowactivate", "--sync", main_window, "key", "--clearmodifiers", "alt+F4"});
    for (int i = 0; i < 50 && x_windows_of(a->pid()).size() != 1; ++i) std::this_thread::sleep_for(100ms);
    ASSERT_EQ(x_windows_of(a->pid()), std::vector<std::string>{side_window});
    std::this_thread::sleep_for(2s);  // the next check finds the window gone
    EXPECT_EQ(watcher_threads(a->pid()), 0);
    EXPECT_FALSE(a->wait(100ms)) << "the side window keeps the program running";
}

TEST_F(SignedOutElsewhere, SwitchedOffThereIsNeitherWatcherNorFocusCheck) {
    std::unique_ptr<Program> a;
    auto [main_window, side_window] = with_side_window(a, false);
    ASSERT_FALSE(side_window.empty());
    EXPECT_EQ(watcher_threads(a->pid()), 0);

    write_marker(dir, 1700000000000);
    activate(side_window);
    activate(main_window);
    std::this_thread::sleep_for(3500ms);
    EXPECT_EQ(elsewhere_lines(*a), 0u) << a->stderr_text();
    EXPECT_FALSE(wait_landing("https://" + kHost + "/app/quennet/a", 100ms));
}

}  // namespace
