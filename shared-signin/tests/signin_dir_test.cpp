// The sign-in directory, its signed-out-at marker and the device lock within
// one process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "shared_signin/dir.hpp"
#include "shared_signin/lock.hpp"
#include "shared_signin/record.hpp"
#include "base_testing/files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Sets or unsets environment variables for one test and restores them after.
class EnvGuard {
public:
    void set(const char* name, std::optional<std::string> value) {
        if (!saved_.count(name)) {
            const char* old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value) setenv(name, value->c_str(), 1);
        else unsetenv(name);
    }
    ~EnvGuard() {
        for (auto& [name, value] : saved_) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::optional<std::string>> saved_;
};

using base_testing::read_file;
using base_testing::write_file;

// A fresh folder for one test.
struct TempDir : base_testing::TempDir {
    TempDir() : base_testing::TempDir("signin-dir-test") {}
};

// Dates the file `age` in the past (negative: in the future).
void set_age(const fs::path& p, std::chrono::milliseconds age) {
    const auto when = std::chrono::system_clock::now().time_since_epoch() - age;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(when).count();
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ns / 1000000000;
    times[0].tv_nsec = times[1].tv_nsec = ns % 1000000000;
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

std::chrono::milliseconds age_of(const fs::path& p) {
    struct stat st;
    if (stat(p.c_str(), &st) != 0) return std::chrono::milliseconds::max();
    const auto mtime = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::system_clock::now().time_since_epoch() - mtime);
}

TEST(SigninDir, EnvironmentRules) {
    struct Case {
        std::optional<std::string> signin_dir, runtime, tmpdir, home;
        std::string expected;
    };
    const Case cases[] = {
        {"/x/my dir", "/run/user/1", std::nullopt, "/home/user", "/x/my dir"},
        {"rel/\xff\xfe", std::nullopt, std::nullopt, std::nullopt, "rel/\xff\xfe"},
        {"", "/run/user/1", std::nullopt, "/home/user", "/run/user/1/pelko-signin-09ba673d"},
        {std::nullopt, "/run/user/1", std::nullopt, std::nullopt, "/run/user/1/pelko-signin-84222325"},
        {std::nullopt, "/run/user/1", std::nullopt, "abc", "/run/user/1/pelko-signin-0541574b"},
        {std::nullopt, "/run/user/1", std::nullopt, "", "/run/user/1/pelko-signin-84222325"},
        {std::nullopt, "/run/user/1", std::nullopt, "/home/\xff", "/run/user/1/pelko-signin-84222325"},
        {std::nullopt, "", "/var/tmp", "/root", "/var/tmp/pelko-signin-d5b83f0a"},
        {std::nullopt, std::nullopt, std::nullopt, "/root", "/tmp/pelko-signin-d5b83f0a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EnvGuard env;
        env.set("PELKO_SIGNIN_DIR", c.signin_dir);
        env.set("XDG_RUNTIME_DIR", c.runtime);
        env.set("TMPDIR", c.tmpdir);
        env.set("HOME", c.home);
        EXPECT_EQ(shared_signin::signin_dir().string(), c.expected);
    }
}

TEST(SigninDir, SigninDirCreatesNothing) {
    TempDir tmp;
    EnvGuard env;
    env.set("PELKO_SIGNIN_DIR", std::nullopt);
    env.set("XDG_RUNTIME_DIR", tmp.path().string());
    const fs::path dir = shared_signin::signin_dir();
    EXPECT_EQ(dir.parent_path(), tmp.path());
    EXPECT_FALSE(fs::exists(dir));
}

TEST(SignedOutAt, MarkerTexts) {
    const std::pair<std::string, std::int64_t> cases[] = {
        {"  42 \n", 42},
        {"\xE2\x80\x83" "42\xC2\x85", 42},  // Unicode white space counts
        {"+7", 7},
        {"-3\n", -3},
        {"4x", 0},
        {"", 0},
        {"+", 0},
        {"-", 0},
        {"4 2", 0},
        {"0x10", 0},
        {"12345678901234567890", 0},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775808", 0},
        {"\xff" "42", 0},
        {"\xD9\xA4", 0},  // an Arabic-Indic digit is no ASCII digit
    };
    TempDir tmp;
    for (const auto& [text, value] : cases) {
        SCOPED_TRACE(text);
        write_file(tmp.path() / "signed-out-at", text);
        EXPECT_EQ(shared_signin::read_signed_out_at(tmp.path()), value);
    }
    fs::remove(tmp.path() / "signed-out-at");
    EXPECT_EQ(shared_signin::read_signed_out_at(tmp.path()), 0);
    EXPECT_EQ(shared_signin::read_signed_out_at(tmp.path() / "missing"), 0);
}

TEST(SignedOutAt, WriteAdvances) {
    TempDir tmp;
    const fs::path dir = tmp.path() / "a" / "b";  // created with its parents
    const auto before = shared_signin::now_ms();
    shared_signin::write_signed_out_at(dir);
    const auto first = shared_signin::read_signed_out_at(dir);
    EXPECT_GE(first, before);
    EXPECT_LE(first, shared_signin::now_ms());
    EXPECT_EQ(read_file(dir / "signed-out-at"), std::to_string(first) + "\n");

    // A stored value ahead of the clock grows by one.
    const std::int64_t ahead = shared_signin::now_ms() + 1000000000;
    write_file(dir / "signed-out-at", std::to_string(ahead) + "\n");
    shared_signin::write_signed_out_at(dir);
    EXPECT_EQ(shared_signin::read_signed_out_at(dir), ahead + 1);
    shared_signin::write_signed_out_at(dir);
    EXPECT_EQ(shared_signin::read_signed_out_at(dir), ahead + 2);

    // At the largest value the addition wraps, so the clock wins.
    write_file(dir / "signed-out-at", "9223372036854775807");
    shared_signin::write_signed_out_at(dir);
    const auto wrapped = shared_signin::read_signed_out_at(dir);
    EXPECT_GE(wrapped, before);
    EXPECT_LE(wrapped, shared_signin::now_ms());

    // Failures are silent: a directory in place of the file.
    fs::remove(dir / "signed-out-at");
    fs::create_directory(dir / "signed-out-at");
    shared_signin::write_signed_out_at(dir);
    EXPECT_EQ(shared_signin::read_signed_out_at(dir), 0);
}

TEST(DeviceLock, TakeAndRelease) {
    TempDir tmp;
    const fs::path dir = tmp.path() / "nested" / "signin";
    const fs::path file = dir / "device.lock";
    {
        auto lock = shared_signin::lock_device(dir, 1s);
        ASSERT_TRUE(lock.ok());
        EXPECT_TRUE(lock->held());
        EXPECT_EQ(lock->path(), file);
        EXPECT_EQ(read_file(file), std::to_string(getpid()) + "\n");
        EXPECT_EQ(fs::status(dir).permissions() & fs::perms::all, fs::perms::owner_all);

        // A second taker, also in this process, waits and gives up.
        const auto start = Clock::now();
        auto second = shared_signin::lock_device(dir, 300ms);
        const auto waited = Clock::now() - start;
        ASSERT_FALSE(second.ok());
        EXPECT_EQ(second.error().kind, shared_signin::LockError::Kind::Busy);
        EXPECT_GE(waited, 300ms);
        EXPECT_LT(waited, 1s);

        shared_signin::release_device_lock(*lock);
        EXPECT_FALSE(lock->held());
        EXPECT_FALSE(fs::exists(file));
        shared_signin::release_device_lock(*lock);  // nothing more happens

        auto again = shared_signin::lock_device(dir, 1s);
        ASSERT_TRUE(again.ok());
        EXPECT_TRUE(fs::exists(file));
    }
    EXPECT_FALSE(fs::exists(file));  // released by the guard
}

TEST(DeviceLock, ModeIsSetEveryTime) {
    TempDir tmp;
    fs::permissions(tmp.path(), fs::perms::all);
    auto lock = shared_signin::lock_device(tmp.path(), 1s);
    ASSERT_TRUE(lock.ok());
    EXPECT_EQ(fs::status(tmp.path()).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(DeviceLock, StaleAndFreshLocks) {
    struct Case {
        const char* name;
        std::chrono::milliseconds age;
        bool taken;
    };
    const Case cases[] = {
        {"fresh", 0ms, false},
        {"just under 20 s", 18400ms, false},  // stays under 20 s for the whole 1.5 s wait
        {"just over 20 s", 20050ms, true},
        {"an hour old", 3600s, true},
        {"dated in the future", -3600s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        const fs::path file = tmp.path() / "device.lock";
        write_file(file, "999999\n");
        set_age(file, c.age);
        const auto start = Clock::now();
        auto lock = shared_signin::lock_device(tmp.path(), 1500ms);
        const auto waited = Clock::now() - start;
        if (c.taken) {
            ASSERT_TRUE(lock.ok());
            EXPECT_LT(waited, 1000ms);  // at once, well before the time-out
            EXPECT_EQ(read_file(file), std::to_string(getpid()) + "\n");
        } else {
            ASSERT_FALSE(lock.ok());
            EXPECT_EQ(lock.error().kind, shared_signin::LockError::Kind::Busy);
            EXPECT_GE(waited, 1500ms);
            EXPECT_EQ(read_file(file), "999999\n");  // left alone
        }
    }
}

TEST(DeviceLock, UnremovableStaleLockEndsBusy) {
    TempDir tmp;
    // A directory in place of the lock file: it exists, is old, and unlink fails.
    const fs::path file = tmp.path() / "device.lock";
    fs::create_directory(file);
    write_file(file / "inside", "x");
    set_age(file, 3600s);
    const auto start = Clock::now();
    auto lock = shared_signin::lock_device(tmp.path(), 500ms);
    const auto waited = Clock::now() - start;
    ASSERT_FALSE(lock.ok());
    EXPECT_EQ(lock.error().kind, shared_signin::LockError::Kind::Busy);
    EXPECT_GE(waited, 500ms);
    EXPECT_LT(waited, 1500ms);
}

TEST(DeviceLock, UncreatableDirectoryFailsAtOnce) {
    TempDir tmp;
    write_file(tmp.path() / "plain", "x");
    const auto start = Clock::now();
    auto lock = shared_signin::lock_device(tmp.path() / "plain" / "signin", 2s);
    ASSERT_FALSE(lock.ok());
    EXPECT_EQ(lock.error().kind, shared_signin::LockError::Kind::Io);
    EXPECT_EQ(lock.error().text, "Not a directory (os error 20)");
    EXPECT_LT(Clock::now() - start, 1s);  // at once, not after the 2 s time-out
}

TEST(DeviceLock, ReleaseLeavesAnotherHoldersFile) {
    TempDir tmp;
    const fs::path file = tmp.path() / "device.lock";
    auto lock = shared_signin::lock_device(tmp.path(), 1s);
    ASSERT_TRUE(lock.ok());
    // Someone took the lock over and holds a file of their own.
    fs::remove(file);
    write_file(file, "424242\n");
    lock->release();
    EXPECT_FALSE(lock->held());
    EXPECT_EQ(read_file(file), "424242\n");
}

TEST(DeviceLock, HolderKeepsItsFileFresh) {
    TempDir tmp;
    const fs::path file = tmp.path() / "device.lock";
    shared_signin::set_lock_refresh_interval(100ms);
    {
        auto lock = shared_signin::lock_device(tmp.path(), 1s);
        ASSERT_TRUE(lock.ok());
        set_age(file, 60s);
        std::this_thread::sleep_for(400ms);
        EXPECT_LT(age_of(file), 1s);
        // So another taker does not see it as stale.
        EXPECT_FALSE(shared_signin::lock_device(tmp.path(), 100ms).ok());
    }
    shared_signin::set_lock_refresh_interval(5s);
    EXPECT_FALSE(fs::exists(file));
}

}  // namespace
