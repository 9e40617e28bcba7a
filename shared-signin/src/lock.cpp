// The device lock. The file format, the 20 s staleness and the time-out are
// shared with the platform's other desktop programs. Two guards of our own
// keep the protocol sound among our processes:
//  - A stale lock is removed only under an exclusive flock(2) of the sign-in
//    directory, after checking again that the file is still the one whose age
//    was tested (device, inode and modification time) and still stale. A
//    release takes the same flock and removes the file only while it is the
//    inode that the holder created (the holder keeps it open until then, so
//    the inode number cannot be reused meanwhile). So a takeover never removes
//    a fresh lock, and a holder that was taken over never removes the next
//    holder's lock.
//  - A holder refreshes the modification time of its lock file every few
//    seconds from a small keeper thread, so work under the lock that lasts
//    longer than 20 s is not mistaken for a dead holder. The refreshing ends
//    when the lock has been held for kMaxHold, far longer than the slowest
//    bounded work under it, so a holder that hangs under the lock blocks the
//    others for kMaxHold plus the 20 s, never for ever.
//  - The sign-in directory must be a safe folder of ours (base/safe_dir.hpp);
//    the lock file is created through the folder's descriptor and never
//    through a link. Within such a folder nobody else can add or swap names,
//    so the age test and the removal may go by path.
#include "shared_signin/lock.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/safe_dir.hpp"
#include "base/text.hpp"

namespace shared_signin {
namespace {

using namespace std::chrono_literals;

constexpr auto kStaleAfter = 20s;
constexpr auto kPollInterval = 40ms;
std::atomic<long long> g_refresh_ms{5000};

// The slowest work under the lock is the start step: a secret-store read,
// the token refresh, a store write, the ticket, and a store delete after a
// refusal. A store call gives up after 25 s (5 s on the bus plus a 20 s
// prompt) and an exchange after 8 s + 8 s (30 s + 30 s with the fallback
// client): 3 x 25 + 2 x 60 = 195 s at the very worst.
constexpr auto kMaxHold = 240s;
std::atomic<long long> g_max_hold_ms{std::chrono::milliseconds(kMaxHold).count()};

// An exclusive flock of the sign-in directory, held for a few system calls.
class DirGuard {
public:
    // Tries for up to `patience`; `held()` tells whether the flock was taken.
    // When the file system has no flock at all the guard counts as taken.
    DirGuard(const std::filesystem::path& dir, std::chrono::milliseconds patience) {
        fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd_ < 0) return;
        const auto until = std::chrono::steady_clock::now() + patience;
        for (;;) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                held_ = true;
                return;
            }
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) {
                held_ = true;  // no flock here: go on without it
                return;
            }
            if (std::chrono::steady_clock::now() >= until) return;
            std::this_thread::sleep_for(1ms);
        }
    }
    ~DirGuard() {
        if (fd_ >= 0) ::close(fd_);  // also drops the flock
    }
    DirGuard(const DirGuard&) = delete;
    DirGuard& operator=(const DirGuard&) = delete;
    bool held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

std::chrono::nanoseconds since_epoch(const timespec& ts) {
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

bool is_stale(const struct stat& st) {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return now - since_epoch(st.st_mtim) > kStaleAfter;
}

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Removes the lock file when it is still the stale file `tested`.
bool remove_stale(const std::filesystem::path& dir, const std::filesystem::path& file, const struct stat& tested) {
    DirGuard guard(dir, 0ms);
    if (!guard.held()) return false;
    struct stat now;
    if (::stat(file.c_str(), &now) != 0 || !same_file(now, tested) ||
        now.st_mtim.tv_sec != tested.st_mtim.tv_sec || now.st_mtim.tv_nsec != tested.st_mtim.tv_nsec ||
        !is_stale(now))
        return false;
    return ::unlink(file.c_str()) == 0;
}

}  // namespace

struct DeviceLock::State {
    std::filesystem::path dir;
    std::filesystem::path file;
    int fd = -1;
    struct stat created {};
    bool held = true;

    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread keeper;

    void keep_fresh() {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(g_max_hold_ms.load());
        std::unique_lock lk(mutex);
        for (;;) {
            const auto interval = std::chrono::milliseconds(g_refresh_ms.load());
            if (wake.wait_for(lk, interval, [this] { return stopping; })) return;
            // Held for too long: the holder hangs; let the lock age.
            if (std::chrono::steady_clock::now() >= give_up) return;
            ::futimens(fd, nullptr);  // our own inode, even if it was taken over
        }
    }

    void release() {
        if (!held) return;
        held = false;
        if (keeper.joinable()) {
            {
                std::lock_guard lk(mutex);
                stopping = true;
            }
            wake.notify_all();
            keeper.join();
        }
        {
            DirGuard guard(dir, 2000ms);
            struct stat now;
            if (guard.held() && ::stat(file.c_str(), &now) == 0 && same_file(now, created))
                ::unlink(file.c_str());
        }
        ::close(fd);
        fd = -1;
    }
};

DeviceLock::DeviceLock(std::unique_ptr<State> state) : state_(std::move(state)) {}
DeviceLock::DeviceLock(DeviceLock&&) noexcept = default;
DeviceLock& DeviceLock::operator=(DeviceLock&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
    }
    return *this;
}
DeviceLock::~DeviceLock() { release(); }

bool DeviceLock::held() const { return state_ && state_->held; }

const std::filesystem::path& DeviceLock::path() const {
    static const std::filesystem::path none;
    return state_ ? state_->file : none;
}

void DeviceLock::release() {
    if (state_) state_->release();
}

void release_device_lock(DeviceLock& lock) { lock.release(); }

void set_lock_refresh_interval(std::chrono::milliseconds interval) { g_refresh_ms = interval.count(); }

void set_lock_max_hold(std::chrono::milliseconds hold) { g_max_hold_ms = hold.count(); }

std::chrono::milliseconds lock_max_hold() { return std::chrono::milliseconds(g_max_hold_ms.load()); }

base::Result<DeviceLock, LockError> lock_device(const std::filesystem::path& dir, std::chrono::milliseconds timeout) {
    auto folder = base::SafeDir::open(dir, base::SafeDir::Create::yes);
    if (!folder) return base::err(LockError::io(base::os_error_text(folder.error())));
    const auto file = dir / "device.lock";
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        const int fd = ::openat(folder->fd(), "device.lock",
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd >= 0) {
            const std::string pid = std::to_string(::getpid()) + "\n";
            (void)!::write(fd, pid.data(), pid.size());
            auto state = std::make_unique<DeviceLock::State>();
            state->dir = dir;
            state->file = file;
            state->fd = fd;
            ::fstat(fd, &state->created);
            try {
                state->keeper = std::thread([s = state.get()] { s->keep_fresh(); });
            } catch (...) {
                // Without a keeper the lock still works; it only looks stale after 20 s.
            }
            return DeviceLock(std::move(state));
        }
        const int e = errno;
        if (e == EINTR) continue;
        if (e != EEXIST) return base::err(LockError::io(base::os_error_text(e)));

        struct stat st;
        if (::stat(file.c_str(), &st) == 0 && is_stale(st) && remove_stale(dir, file, st)) continue;

        if (std::chrono::steady_clock::now() - started >= timeout) return base::err(LockError::busy());
        std::this_thread::sleep_for(kPollInterval);
    }
}

}  // namespace shared_signin
