#include "shared_signin/dir.hpp"

#include <errno.h>
#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "make_dirs.hpp"
#include "shared_signin/record.hpp"
#include "base/text.hpp"

namespace signin {
namespace {

const char* env_nonempty(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// The low 32 bits of the 64-bit FNV-1a hash.
std::uint32_t home_hash(std::string_view bytes) {
    std::uint32_t h = 0x84222325u;
    for (unsigned char b : bytes) h = (h ^ b) * 0x1b3u;
    return h;
}

bool read_whole_file(const std::filesystem::path& path, std::string& out) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[4096];
    bool ok = true;
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
        } else if (n == 0) {
            break;
        } else if (errno != EINTR) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok;
}

}  // namespace

std::filesystem::path signin_dir() {
    if (const char* dir = env_nonempty("PELKO_SIGNIN_DIR")) return std::filesystem::path(dir);
    std::filesystem::path parent;
    if (const char* runtime = env_nonempty("XDG_RUNTIME_DIR")) parent = runtime;
    else if (const char* tmp = env_nonempty("TMPDIR")) parent = tmp;
    else parent = "/tmp";
    std::string_view home;
    if (const char* h = std::getenv("HOME"); h && g_utf8_validate(h, -1, nullptr)) home = h;
    char name[32];
    std::snprintf(name, sizeof name, "pelko-signin-%08x", home_hash(home));
    return parent / name;
}

std::int64_t read_signed_out_at(const std::filesystem::path& dir) {
    std::string text;
    if (!read_whole_file(dir / "signed-out-at", text)) return 0;
    if (!g_utf8_validate_len(text.data(), static_cast<gssize>(text.size()), nullptr)) return 0;
    std::string_view s = base::trim_unicode_space(text);
    // An optional sign, then one or more ASCII digits and nothing else.
    std::string_view digits = s;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
    if (digits.empty()) return 0;
    for (char c : digits)
        if (c < '0' || c > '9') return 0;
    if (s[0] == '+') s.remove_prefix(1);  // from_chars takes a "-" only
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc() || end != s.data() + s.size()) return 0;
    return value;
}

void write_signed_out_at(const std::filesystem::path& dir) {
    (void)detail::make_dirs(dir);
    const std::int64_t next = static_cast<std::int64_t>(static_cast<std::uint64_t>(read_signed_out_at(dir)) + 1);
    const std::int64_t value = std::max(now_ms(), next);
    const std::string text = std::to_string(value) + "\n";
    int fd = ::open((dir / "signed-out-at").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n > 0) done += static_cast<std::size_t>(n);
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
    ::close(fd);
}

}  // namespace signin
