// The device lock across processes: many processes take and release it many
// times, also while stale locks left by "dead" holders are being taken over,
// and never two hold it at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/harness.hpp"
#include "shared_signin/lock.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kProcesses = 8;
constexpr int kRounds = 40;

enum ChildStatus { kOk = 0, kTwoHolders = 10, kLockFailed = 11, kCounterBroken = 12 };

// Leaves a lock file as a holder that died 30 s ago would have, if none
// exists, and notes that in the file "left".
void leave_dead_holders_lock(const fs::path& dir) {
    const fs::path file = dir / "device.lock";
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return;
    int left = ::open((dir / "left").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0666);
    (void)!::write(left, "x", 1);
    ::close(left);
    (void)!::write(fd, "1\n", 2);
    ::close(fd);
    const auto old = std::chrono::system_clock::now().time_since_epoch() - 30s;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(old).count();
    timespec times[2] = {{ns / 1000000000, ns % 1000000000}, {ns / 1000000000, ns % 1000000000}};
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
}

int child(const fs::path& dir, int index, int start_gate) {
    char go;
    (void)!::read(start_gate, &go, 1);  // all start together
    const fs::path holder = dir / "holder";
    const fs::path counter = dir / "counter";
    for (int round = 0; round < kRounds; ++round) {
        auto lock = shared_signin::lock_device(dir, 30s);
        if (!lock) return kLockFailed;
        // Exactly one holder may create this file.
        int fd = ::open(holder.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
        if (fd < 0) return kTwoHolders;
        ::close(fd);
        long value = 0;
        std::ifstream(counter) >> value;
        std::this_thread::sleep_for(std::chrono::microseconds(500 + (index * 37 + round * 11) % 1500));
        std::ofstream(counter, std::ios::trunc) << value + 1;
        if (::unlink(holder.c_str()) != 0) return kTwoHolders;
        lock->release();
        // Some rounds end like a crash: a stale lock is left for the others to take over.
        if ((round + index) % 5 == 0) leave_dead_holders_lock(dir);
    }
    return kOk;
}

TEST(LockStress, NeverTwoHolders) {
    const fs::path dir = fs::path(harness::temp_dir("lock-stress")) / "signin";
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> pids;
    for (int i = 0; i < kProcesses; ++i) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(gate[1]);
            _exit(child(dir, i, gate[0]));
        }
        pids.push_back(pid);
    }
    ::close(gate[0]);
    ::close(gate[1]);  // opens the gate
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), kOk) << "10: two holders, 11: lock failed";
    }
    long value = 0;
    std::ifstream(dir / "counter") >> value;
    EXPECT_EQ(value, kProcesses * kRounds);
    // Stale locks were left and taken over along the way.
    std::error_code ec;
    EXPECT_GT(fs::file_size(dir / "left", ec), 5u);
}

}  // namespace
