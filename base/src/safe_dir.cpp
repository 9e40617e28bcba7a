/*
 * Opens a folder, checks it on its own descriptor, and then does the file work relative to that
 * descriptor with openat, renameat and unlinkat. SafeDir::open makes missing folders first, with
 * make_dirs for the parents, and only then checks type, owner and mode. read_file goes through
 * open_file, while replace_file writes a new file with write_all and renames it over the target.
 * Both take a single plain name, so a lookup cannot leave the folder. Failures travel as errno
 * values.
 */
#include "base/safe_dir.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace base {
namespace {

constexpr int kFileFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// Follows links, unlike the lstat checks below, so make_dirs accepts a parent that is a link to a
// directory.
bool is_dir(const std::filesystem::path& p) {
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A NUL is refused because c_str() would end there: "a\0b" would open "a".
bool is_plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// A name for a new file beside `name` that no one else has used.
std::string temp_name(std::string_view name) {
    // Keeps names apart within the process when getrandom fails: the fallback is only process id
    // and seconds, equal for two calls in the same second.
    static std::atomic<unsigned> counter{0};
    unsigned long long r = 0;
    if (::getrandom(&r, sizeof r, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof r))
        r = (static_cast<unsigned long long>(::getpid()) << 32) ^ static_cast<unsigned long long>(::time(nullptr));
    r ^= counter.fetch_add(1);
    char suffix[24];
    // A dot, 16 hex digits and the NUL take 18 of the 24 bytes. With r = 42, "marker" becomes
    // ".marker.000000000000002a".
    std::snprintf(suffix, sizeof suffix, ".%016llx", r);
    return "." + std::string(name) + suffix;
}

}  // namespace

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
}

int make_dirs(const std::filesystem::path& dir) {
    if (dir.empty()) return 0;
    if (::mkdir(dir.c_str(), 0777) == 0) return 0;
    // Saved before is_dir, whose stat may overwrite errno.
    int e = errno;
    if (is_dir(dir)) return 0;
    if (e != ENOENT) return e;
    const auto parent = dir.parent_path();
    // Ends the recursion: a single relative name has an empty parent, and the root is its own.
    if (parent.empty() || parent == dir) return e;
    if (int pe = make_dirs(parent); pe != 0) return pe;
    // Another process may have made the folder since the first try, so a failure here counts only
    // if no directory is there.
    if (::mkdir(dir.c_str(), 0777) == 0) return 0;
    e = errno;
    return is_dir(dir) ? 0 : e;
}

int write_all(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n > 0) {
            p += n;
            size -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return n < 0 ? errno : EIO;
        }
    }
    return 0;
}

Result<SafeDir, int> SafeDir::open(const std::filesystem::path& path, Create create) {
    if (path.empty()) return err(ENOENT);
    // EEXIST is let through whatever holds the name; the lstat below sorts out links and files.
    if (create == Create::yes && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        const auto parent = path.parent_path();
        if (errno != ENOENT || parent.empty() || parent == path) return err(errno);
        if (int e = make_dirs(parent); e != 0) return err(e);
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return err(errno);
    }
    // What is there decides the error; the checks that count are made on the
    // descriptor below.
    struct stat seen;
    if (::lstat(path.c_str(), &seen) != 0) return err(errno);
    if (S_ISLNK(seen.st_mode)) return err(ELOOP);
    if (!S_ISDIR(seen.st_mode)) return err(ENOTDIR);

    // O_NOFOLLOW and O_DIRECTORY refuse a link or file that was put here after the lstat.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return err(errno == ELOOP ? ELOOP : errno);
    struct stat st;
    if (::fstat(fd.get(), &st) != 0) return err(errno);
    if (!S_ISDIR(st.st_mode)) return err(ENOTDIR);
    // Comes before the fchmod, so that another user's folder is left unchanged even when the
    // process runs as root.
    if (st.st_uid != ::geteuid()) return err(EPERM);
    // Tests read bits as well as write bits: 0755 & 077 is 055, so the folder is set to 0700.
    if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0) return err(EPERM);
    return SafeDir(std::move(fd), path);
}

// Uses lstat, so a link at the path is not taken for the folder it points to.
bool SafeDir::still_at_path() const {
    struct stat here, there;
    return ::fstat(fd(), &here) == 0 && ::lstat(path_.c_str(), &there) == 0 && S_ISDIR(there.st_mode) &&
           here.st_dev == there.st_dev && here.st_ino == there.st_ino;
}

Result<UniqueFd, int> SafeDir::open_file(std::string_view name, int flags, mode_t mode) const {
    if (!is_plain_name(name)) return err(EINVAL);
    const std::string n(name);
    UniqueFd file(::openat(fd(), n.c_str(), flags | kFileFlags, mode));
    if (!file) return err(errno);
    struct stat st;
    // The type is checked on the open descriptor, so the answer is about the very file handed out.
    // On a refusal UniqueFd closes it.
    if (::fstat(file.get(), &st) != 0) return err(errno);
    if (S_ISDIR(st.st_mode)) return err(EISDIR);
    if (!S_ISREG(st.st_mode)) return err(EINVAL);
    return file;
}

int SafeDir::replace_file(std::string_view name, std::string_view content, mode_t mode) const {
    if (!is_plain_name(name)) return EINVAL;
    const std::string target(name);
    std::string temp;
    UniqueFd file;
    // O_EXCL makes openat fail on a name already taken; up to eight names are tried, and other
    // errors end the attempt at once.
    for (int attempt = 0; attempt < 8 && !file; ++attempt) {
        temp = temp_name(name);
        file = UniqueFd(::openat(fd(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | kFileFlags, mode));
        if (!file && errno != EEXIST) return errno;
    }
    if (!file) return EEXIST;
    int e = write_all(file.get(), content.data(), content.size());
    // The data is flushed before the rename, so that after a crash the name does not stand for
    // content that never reached the disk.
    if (e == 0 && ::fdatasync(file.get()) != 0) e = errno;
    if (e == 0 && ::renameat(fd(), temp.c_str(), fd(), target.c_str()) != 0) e = errno;
    // Reached only once the temporary file exists and a later step has failed; its own error is
    // ignored so that e keeps the first cause.
    if (e != 0) ::unlinkat(fd(), temp.c_str(), 0);
    return e;
}

Result<std::string, int> SafeDir::read_file(std::string_view name, std::size_t limit) const {
    auto file = open_file(name, O_RDONLY);
    if (!file) return err(file.error());
    std::string out;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(file->get(), buf, sizeof buf);
        if (n > 0) {
            // Checked before appending, so `out` never grows past the limit; a file of exactly
            // `limit` bytes is still read.
            if (out.size() + static_cast<std::size_t>(n) > limit) return err(EFBIG);
            out.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            return out;
        } else if (errno != EINTR) {
            return err(errno);
        }
    }
}

}  // namespace base
