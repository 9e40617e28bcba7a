// Folders that other users of the machine cannot change under us, and the
// files in them.
//
// A folder is safe when it is a real directory (not a symbolic link), owned
// by this process's user, and writable by nobody else. Once such a folder is
// open, every file in it is reached through the folder's descriptor, never
// again through its path, and only regular files are ever opened: a link, a
// FIFO, a device or a directory planted where a file should be is refused
// without blocking and without being written through.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.hpp"

namespace base {

// Owns one file descriptor.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) noexcept : fd_(fd) {}
    UniqueFd(UniqueFd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
    UniqueFd& operator=(UniqueFd o) noexcept {
        std::swap(fd_, o.fd_);
        return *this;
    }
    ~UniqueFd();
    UniqueFd(const UniqueFd&) = delete;

    int get() const noexcept { return fd_; }
    explicit operator bool() const noexcept { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Creates `dir` and every missing parent, new folders with mode 0777 before
// the file-creation mask; an existing directory (also one reached through a
// link) is no failure. Gives 0 or the errno of the failure.
int make_dirs(const std::filesystem::path& dir);

// An open safe folder.
class SafeDir {
public:
    enum class Create { no, yes };

    // Opens `path` as a safe folder. With Create::yes a missing folder is
    // made (its missing parents with make_dirs, the folder itself 0700). A
    // folder of our own that others may read or write is set to 0700. Fails
    // with an errno: ENOENT (missing, Create::no), ELOOP (a link), ENOTDIR (a
    // file, FIFO or anything else), EPERM (another user's folder, or one of
    // ours whose mode cannot be set), or what the system gave.
    static Result<SafeDir, int> open(const std::filesystem::path& path, Create create);

    int fd() const noexcept { return fd_.get(); }
    const std::filesystem::path& path() const noexcept { return path_; }

    // True while `path` still names this very folder (same device and inode,
    // not through a link).
    bool still_at_path() const;

    // Opens the regular file `name` (one path component) in the folder, with
    // O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC added to `flags`; `mode` for
    // O_CREAT. Anything but a regular file fails: ELOOP for a link, EISDIR
    // for a directory, EINVAL for a name with "/" or "." or "..", ENXIO or
    // EINVAL for the rest (the system's errno when it refuses first).
    Result<UniqueFd, int> open_file(std::string_view name, int flags, mode_t mode = 0666) const;

    // Replaces the file `name` with `content` at once: written whole to a
    // new file in the folder, which then takes the name by rename. Readers
    // see the old content or the new one, never a part. `mode` before the
    // file-creation mask. Gives 0 or an errno; on failure the old file stays.
    int replace_file(std::string_view name, std::string_view content, mode_t mode = 0666) const;

    // Reads the whole regular file `name`, at most `limit` bytes.
    Result<std::string, int> read_file(std::string_view name, std::size_t limit = 1u << 20) const;

private:
    SafeDir(UniqueFd fd, std::filesystem::path path) : fd_(std::move(fd)), path_(std::move(path)) {}
    UniqueFd fd_;
    std::filesystem::path path_;
};

// Writes all of `data` to `fd`, again after a short or interrupted write.
// Gives 0 or an errno (EIO when the system wrote nothing and gave no error).
int write_all(int fd, const void* data, std::size_t size);

}  // namespace base
