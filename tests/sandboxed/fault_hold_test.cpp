// A holder that hangs under the device lock (alive, but never done) keeps
// its lock fresh only up to the maximum hold; 20 s after that the lock is
// stale and another program takes it over, never before.
//
// The holder is a forked child of this test with a short maximum hold; the
// other program is the shipped binary's sign-out switch, with the default one.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "harness/harness.hpp"
#include "shared_signin/lock.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kMaxHold = 3s;
constexpr auto kRefresh = 250ms;

// A child process that takes the lock in `dir` and then hangs for ever.
class HungHolder {
public:
    explicit HungHolder(const fs::path& dir) {
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            shared_signin::set_lock_refresh_interval(kRefresh);
            shared_signin::set_lock_max_hold(kMaxHold);
            auto lock = shared_signin::lock_device(dir, 1s);
            char ok = lock ? '1' : '0';
            (void)!write(ready[1], &ok, 1);
            for (;;) pause();
        }
        close(ready[1]);
        char ok = '0';
        (void)!read(ready[0], &ok, 1);
        close(ready[0]);
        held_ = ok == '1';
        taken_ = Clock::now();
    }
    ~HungHolder() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool held() const { return held_; }
    bool alive() const { return pid_ > 0 && kill(pid_, 0) == 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    Clock::time_point taken() const { return taken_; }

private:
    pid_t pid_ = -1;
    bool held_ = false;
    Clock::time_point taken_;
};

std::chrono::milliseconds age_of(const fs::path& p) {
    struct stat st;
    if (stat(p.c_str(), &st) != 0) return std::chrono::milliseconds::max();
    const auto mtime = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch() -
                                                                 mtime);
}

TEST(FaultHold, HungHolderIsTakenOverAfterTheMaximumHoldAnd20s) {
    const fs::path dir = harness::temp_dir("hold");
    HungHolder holder(dir);
    ASSERT_TRUE(holder.held());
    const fs::path file = dir / "device.lock";

    auto sign_out_at = [&](std::chrono::milliseconds when) {
        std::this_thread::sleep_until(holder.taken() + when);
        return harness::run_program({.args = {"--pelko-signout"}, .env = {{"PELKO_SIGNIN_DIR", dir.string()}}}, 30s);
    };

    // Within the maximum hold the holder keeps its file fresh.
    std::this_thread::sleep_until(holder.taken() + kMaxHold - 500ms);
    EXPECT_LT(age_of(file), 1s);

    // After it, the file ages, but is not stale before 20 s more: busy.
    for (auto when : {8000ms, 17000ms}) {
        auto r = sign_out_at(when);
        SCOPED_TRACE(when.count());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "shared sign-in: sign-out failed (busy)\n");
        // Its three seconds of trying all came before the lock could be stale.
        EXPECT_LT(Clock::now() - holder.taken(), kMaxHold - kRefresh + 20s);
    }
    EXPECT_GT(age_of(file), 13s) << "still refreshed after the maximum hold";

    // Stale now: taken over while the holder still hangs.
    auto r = sign_out_at(kMaxHold + 20s + 500ms);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "shared sign-in: signed out (no record)\n");
    EXPECT_TRUE(holder.alive());
}

TEST(FaultHold, TheDefaultMaximumHoldOutlastsTheSlowestWorkUnderTheLock) {
    // Three secret-store calls of at most 25 s and two exchanges of at most
    // 60 s (the fallback client), as in the start step.
    EXPECT_GT(shared_signin::lock_max_hold(), 3 * 25s + 2 * 60s);
}

}  // namespace
