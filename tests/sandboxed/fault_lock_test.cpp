// The device lock under load and faults, across real processes: many holders
// in a row, a holder killed with SIGKILL, waiters that must give up, and a
// contender frozen in the middle of taking over a stale lock.
//
// Every lock-taking role runs in a forked child, so that the test process
// never holds a lock (nor its keeper thread) when it forks.
//
// Freezing a contender at an exact point: this binary defines stat() and
// unlink() itself, so the lock code linked into it calls these definitions
// (they forward to the kernel). A child that arms a stop point raises
// SIGSTOP on itself right after it has read the age of a stale lock file, or
// right before it removes that file; the parent sees it stopped (waitpid
// WUNTRACED), lets another process take the lock meanwhile, and then lets it
// go on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "harness/harness.hpp"
#include "shared_signin/lock.hpp"

namespace {

enum class StopAt { nowhere, after_age_test, before_removal };
std::atomic<StopAt> g_stop_at{StopAt::nowhere};

bool is_lock_file(const char* path) {
    std::string_view p(path ? path : "");
    return p == "device.lock" || p.ends_with("/device.lock");
}

bool older_than_20s(const struct stat& st) {
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return now.tv_sec - st.st_mtim.tv_sec > 20;
}

// Stops this process once, when the armed point is reached.
void stop_here(StopAt point) {
    StopAt armed = point;
    if (g_stop_at.compare_exchange_strong(armed, StopAt::nowhere)) raise(SIGSTOP);
}

}  // namespace

extern "C" int stat(const char* path, struct stat* buf) noexcept {
    const int r = fstatat(AT_FDCWD, path, buf, 0);
    if (r == 0 && is_lock_file(path) && older_than_20s(*buf)) stop_here(StopAt::after_age_test);
    return r;
}

extern "C" int unlink(const char* path) noexcept {
    if (is_lock_file(path)) stop_here(StopAt::before_removal);
    return static_cast<int>(syscall(SYS_unlink, path));
}

extern "C" int unlinkat(int dirfd, const char* path, int flags) noexcept {
    if (is_lock_file(path) && !(flags & AT_REMOVEDIR)) stop_here(StopAt::before_removal);
    return static_cast<int>(syscall(SYS_unlinkat, dirfd, path, flags));
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Exit codes of the children.
enum : int { kOk = 0, kOverlap = 10, kLockFailed = 11, kBusy = 12, kNoStop = 13, kIo = 14 };

std::string own_pid_line() { return std::to_string(getpid()) + "\n"; }

void set_age(const fs::path& file, std::chrono::milliseconds age) {
    const auto t = std::chrono::system_clock::now().time_since_epoch() - age;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t).count();
    const timespec times[2] = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
    ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << std::strerror(errno);
}

// A lock file as a holder that died long ago left it.
void plant_dead_lock(const fs::path& dir, std::chrono::milliseconds age) {
    fs::create_directories(dir);
    std::ofstream(dir / "device.lock") << "999999\n";
    set_age(dir / "device.lock", age);
}

// The wait status of a child, none when it is still running after `timeout`.
std::optional<int> wait_child(pid_t pid, std::chrono::milliseconds timeout, int flags = 0) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG | flags);
        if (r == pid) return status;
        if (r < 0 || Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(5ms);
    }
}

// The exit code of a child, or a description of how it did not exit.
std::string outcome(std::optional<int> status) {
    if (!status) return "still running";
    if (WIFEXITED(*status)) return std::to_string(WEXITSTATUS(*status));
    if (WIFSIGNALED(*status)) return "signal " + std::to_string(WTERMSIG(*status));
    return "stopped";
}

template <class F>
pid_t spawn(F body) {
    const pid_t pid = fork();
    if (pid == 0) _exit(body());
    return pid;
}

void kill_and_reap(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// --- 16 processes, 2,000 rounds each -------------------------------------

constexpr int kProcesses = 16;
constexpr int kRounds = 2000;

// Inside the lock: reads the counter, writes it plus one, lets others run,
// and reads it back; any other writer in between shows.
bool count_alone(const fs::path& counter) {
    const int fd = open(counter.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    char buf[32] = {};
    const ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
    const long value = n > 0 ? std::atol(buf) : 0;
    char next[32];
    const int len = std::snprintf(next, sizeof next, "%020ld", value + 1);
    bool ok = pwrite(fd, next, static_cast<size_t>(len), 0) == len;
    sched_yield();
    char back[32] = {};
    ok = ok && pread(fd, back, sizeof back - 1, 0) == len && std::string_view(back, len) == next;
    close(fd);
    return ok;
}

TEST(FaultLock, SixteenProcessesTwoThousandRoundsEachNeverOverlap) {
    const fs::path dir = fs::path(harness::temp_dir("lock-many")) / "signin";
    const fs::path counter = dir.parent_path() / "counter";
    std::vector<pid_t> pids;
    for (int i = 0; i < kProcesses; ++i)
        pids.push_back(spawn([&] {
            for (int round = 0; round < kRounds; ++round) {
                // Generous: a process may wait while others run whole series.
                auto lock = shared_signin::lock_device(dir, 120s);
                if (!lock) return lock.error().kind == shared_signin::LockError::Kind::Busy ? kBusy : kIo;
                if (!count_alone(counter)) return kOverlap;
                lock->release();
            }
            return kOk;
        }));
    for (pid_t pid : pids) {
        const auto status = wait_child(pid, 240s);
        EXPECT_EQ(outcome(status), "0") << "10: two holders at once, 12: busy, 14: i/o failure";
        if (!status) kill_and_reap(pid);
    }
    EXPECT_EQ(std::atol(harness::read_file(counter).c_str()), long{kProcesses} * kRounds) << "lost increments";
    EXPECT_FALSE(fs::exists(dir / "device.lock")) << "the last holder's release removes the file";
}

// --- a holder killed with SIGKILL ----------------------------------------

TEST(FaultLock, KilledHoldersLockIsTakenOverOnlyOnceOlderThan20s) {
    const fs::path dir = fs::path(harness::temp_dir("lock-killed")) / "signin";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = spawn([&] {
        auto lock = shared_signin::lock_device(dir, 1s);
        if (!lock) return kLockFailed;
        (void)!write(ready[1], "h", 1);
        pause();
        return kOk;
    });
    close(ready[1]);
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1) << "the holder did not take the lock";
    close(ready[0]);
    kill_and_reap(holder);
    const fs::path file = dir / "device.lock";
    ASSERT_EQ(harness::read_file(file), std::to_string(holder) + "\n") << "the dead holder's lock stays behind";

    // Ages at the start of an attempt of 300 ms: below 20 s all through the
    // attempt it is a live holder's lock; beyond 20 s it is taken over at once.
    struct Case {
        std::chrono::milliseconds age;
        bool taken;
    };
    for (const Case& c : {Case{0ms, false}, Case{10s, false}, Case{19s, false}, Case{20200ms, true}}) {
        SCOPED_TRACE("age " + std::to_string(c.age.count()) + " ms");
        set_age(file, c.age);
        const auto start = Clock::now();
        const pid_t taker = spawn([&] {
            auto lock = shared_signin::lock_device(dir, 300ms);
            if (!lock) return lock.error().kind == shared_signin::LockError::Kind::Busy ? kBusy : kIo;
            return harness::read_file(file) == own_pid_line() ? kOk : kOverlap;
        });
        const auto status = wait_child(taker, 10s);
        const auto took = Clock::now() - start;
        EXPECT_EQ(outcome(status), std::to_string(c.taken ? kOk : kBusy));
        if (!status) kill_and_reap(taker);
        EXPECT_LT(took, 3s);
        if (!c.taken) {
            EXPECT_GE(took, 300ms) << "busy before the time-out";
            EXPECT_EQ(harness::read_file(file), std::to_string(holder) + "\n") << "a fresh lock was removed";
        }
    }
    EXPECT_FALSE(fs::exists(file)) << "the new holder released it";
}

// --- waiters give up ------------------------------------------------------

TEST(FaultLock, WaitersEndBusyAtTheirTimeOut) {
    const fs::path dir = fs::path(harness::temp_dir("lock-waiters")) / "signin";
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    // A live holder that keeps its lock until told.
    const pid_t holder = spawn([&] {
        auto lock = shared_signin::lock_device(dir, 1s);
        if (!lock) return kLockFailed;
        (void)!write(ready[1], "h", 1);
        char c;
        (void)!read(go[0], &c, 1);
        return kOk;
    });
    close(ready[1]);
    close(go[0]);
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);

    // All at once, against the live holder; and against a lock file dated in
    // the future, which is never stale.
    const fs::path future_dir = fs::path(harness::temp_dir("lock-future")) / "signin";
    plant_dead_lock(future_dir, -3600s);
    struct Waiter {
        fs::path dir;
        std::chrono::milliseconds timeout;
        pid_t pid = -1;
    };
    std::vector<Waiter> waiters;
    for (auto t : {0ms, 40ms, 100ms, 500ms, 2000ms, 4000ms}) waiters.push_back({dir, t});
    for (auto t : {0ms, 300ms, 2000ms}) waiters.push_back({future_dir, t});
    const auto start = Clock::now();
    for (Waiter& w : waiters)
        w.pid = spawn([&] {
            const auto begun = Clock::now();
            auto lock = shared_signin::lock_device(w.dir, w.timeout);
            if (lock) return kLockFailed;
            if (lock.error().kind != shared_signin::LockError::Kind::Busy) return kIo;
            return Clock::now() - begun >= w.timeout ? kBusy : kOk;
        });
    for (Waiter& w : waiters) {
        SCOPED_TRACE(w.dir.string() + " timeout " + std::to_string(w.timeout.count()) + " ms");
        const auto status = wait_child(w.pid, w.timeout + 3s);
        EXPECT_EQ(outcome(status), std::to_string(kBusy)) << "11: took a held lock, 0: busy too early";
        if (!status) kill_and_reap(w.pid);
    }
    EXPECT_LT(Clock::now() - start, 4000ms + 3s) << "every waiter ended near its own time-out";
    EXPECT_EQ(harness::read_file(dir / "device.lock"), std::to_string(holder) + "\n");

    (void)!write(go[1], "g", 1);
    EXPECT_EQ(outcome(wait_child(holder, 10s)), "0");
    const pid_t after = spawn([&] { return shared_signin::lock_device(dir, 0ms) ? kOk : kBusy; });
    EXPECT_EQ(outcome(wait_child(after, 10s)), "0") << "free again once the holder released it";
    close(ready[0]);
    close(go[1]);
}

// --- a contender frozen between the age test and the removal --------------

// Takes the lock, proves it is alone for a while, releases it.
int hold_alone(const fs::path& dir, std::chrono::milliseconds timeout, StopAt stop) {
    g_stop_at = stop;
    auto lock = shared_signin::lock_device(dir, timeout);
    if (g_stop_at != StopAt::nowhere) return kNoStop;
    if (!lock) return lock.error().kind == shared_signin::LockError::Kind::Busy ? kBusy : kIo;
    const fs::path marker = dir.parent_path() / "holder";
    const int fd = open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return kOverlap;
    close(fd);
    for (int i = 0; i < 20; ++i) {
        if (harness::read_file(dir / "device.lock") != own_pid_line()) return kOverlap;
        std::this_thread::sleep_for(50ms);
    }
    if (::unlink(marker.c_str()) != 0) return kOverlap;
    lock->release();
    return kOk;
}

class FrozenContender : public testing::TestWithParam<StopAt> {};

TEST_P(FrozenContender, NeverTwoHolders) {
    for (int repeat = 0; repeat < 2; ++repeat) {
        SCOPED_TRACE("repeat " + std::to_string(repeat));
        const std::string base = harness::temp_dir("lock-frozen");
        const fs::path dir = base + "/signin";
        plant_dead_lock(dir, 30s);

        const pid_t frozen = spawn([&] { return hold_alone(dir, 20s, GetParam()); });
        const auto stopped = wait_child(frozen, 10s, WUNTRACED);
        ASSERT_TRUE(stopped && WIFSTOPPED(*stopped))
            << "the contender never reached its stop point: " << outcome(stopped);

        // Another process goes for the lock meanwhile.
        const pid_t other = spawn([&] { return hold_alone(dir, 20s, StopAt::nowhere); });
        const auto deadline = Clock::now() + 2s;
        while (!fs::exists(base + "/holder") && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
        const bool other_held = fs::exists(base + "/holder");

        kill(frozen, SIGCONT);
        const auto a = wait_child(frozen, 30s);
        const auto b = wait_child(other, 30s);
        EXPECT_EQ(outcome(a), "0") << "the resumed contender; 10: two holders at once";
        EXPECT_EQ(outcome(b), "0") << "the other process; 10: two holders at once";
        if (!a) kill_and_reap(frozen);
        if (!b) kill_and_reap(other);
        EXPECT_FALSE(fs::exists(dir / "device.lock"));
        std::printf("stop point %d: the other process %s while the contender was stopped\n",
                    static_cast<int>(GetParam()), other_held ? "took the lock" : "waited");
    }
}

INSTANTIATE_TEST_SUITE_P(StopPoints, FrozenContender,
                         testing::Values(StopAt::after_age_test, StopAt::before_removal),
                         [](const testing::TestParamInfo<StopAt>& p) {
                             return p.param == StopAt::after_age_test ? std::string("AfterAgeTest")
                                                                         : std::string("BeforeRemoval");
                         });

}  // namespace
