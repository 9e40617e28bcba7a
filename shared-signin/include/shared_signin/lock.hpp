// The device lock: the file "device.lock" in the sign-in directory, which
// serialises every writer of the shared record across all of the platform's
// desktop programs of the user.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "base/result.hpp"

namespace shared_signin {

struct LockError {
    enum class Kind { Busy, Io };
    Kind kind = Kind::Busy;
    std::string text;  // the system's error text for io

    static LockError busy() { return {Kind::Busy, "the device lock is busy"}; }
    static LockError io(std::string text) { return {Kind::Io, std::move(text)}; }
};

// A held device lock. While held, the lock file's modification time is kept
// fresh, so a long holder never looks stale to others; but only for
// lock_max_hold() (4 minutes) after the lock was taken, so that a holder that
// hangs under the lock is taken over 20 s after that. Releasing removes the
// lock file only while it is still the one this guard created; it happens at
// the latest when the guard is destroyed, and a second release does nothing.
class DeviceLock {
public:
    DeviceLock(DeviceLock&&) noexcept;
    DeviceLock& operator=(DeviceLock&&) noexcept;
    ~DeviceLock();

    bool held() const;
    const std::filesystem::path& path() const;
    void release();

    struct State;

private:
    friend base::Result<DeviceLock, LockError> lock_device(const std::filesystem::path&, std::chrono::milliseconds);
    explicit DeviceLock(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Takes the device lock in `dir` (created with its parents, mode 0700),
// waiting up to `timeout` for another holder; a lock file older than 20 s is
// stale and taken over. `dir` must be a safe folder of ours (a real
// directory owned by the user, set to 0700 when others may use it); any
// other fails at once with an io error (ELOOP for a link, ENOTDIR for a
// file, EPERM for another user's folder).
base::Result<DeviceLock, LockError> lock_device(const std::filesystem::path& dir, std::chrono::milliseconds timeout);

void release_device_lock(DeviceLock& lock);

// How often a holder refreshes its lock file (5 s unless changed; for tests).
void set_lock_refresh_interval(std::chrono::milliseconds interval);

// How long a holder keeps its lock fresh at most (4 minutes unless changed;
// for tests).
void set_lock_max_hold(std::chrono::milliseconds hold);
std::chrono::milliseconds lock_max_hold();

}  // namespace shared_signin
