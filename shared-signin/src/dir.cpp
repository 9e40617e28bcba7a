#include "shared_signin/dir.hpp"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/safe_dir.hpp"
#include "base/text.hpp"
#include "shared_signin/record.hpp"

namespace shared_signin {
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

namespace {

// The marker in an open folder; 0 on any failure.
std::int64_t marker_in(const base::SafeDir& folder) {
    auto read = folder.read_file("signed-out-at");
    if (!read) return 0;
    const std::string& text = *read;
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

}  // namespace

std::int64_t read_signed_out_at(const std::filesystem::path& dir) {
    // Only from a folder that is safely ours, and only a regular file: a
    // marker that others could plant, or a FIFO, reads as 0.
    auto folder = base::SafeDir::open(dir, base::SafeDir::Create::no);
    return folder ? marker_in(*folder) : 0;
}

void write_signed_out_at(const std::filesystem::path& dir) { (void)write_signed_out_at(dir, {}); }

std::optional<std::int64_t> write_signed_out_at(const std::filesystem::path& dir, const MarkerClaim& claim) {
    auto folder = base::SafeDir::open(dir, base::SafeDir::Create::yes);
    if (!folder) return std::nullopt;
    const std::int64_t next = static_cast<std::int64_t>(static_cast<std::uint64_t>(marker_in(*folder)) + 1);
    const std::int64_t value = std::max(now_ms(), next);
    if (claim.claim) claim.claim(value);
    // Written whole beside the marker and renamed over it: a crash or a full
    // disk leaves the old marker, never an empty one.
    if (folder->replace_file("signed-out-at", std::to_string(value) + "\n") != 0) {
        if (claim.unclaim) claim.unclaim(value);
        return std::nullopt;
    }
    return value;
}

}  // namespace shared_signin
