// The signed-out-at marker file, whatever another program or a torn write
// left in it. The reader only takes a directory, so every input is written to
// the marker file of a private directory first.
//
// Properties:
// - read_signed_out_at gives exactly what the marker format says: the text,
//   if it is UTF-8, trimmed of Unicode white space, as an optional sign and
//   one or more ASCII digits within the signed 64-bit range; 0 otherwise;
// - after write_signed_out_at the marker holds the decimal text of the
//   greater of the clock and the old value plus 1 (wrapping), and a line feed.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <limits>

#include "fuzz_check.hpp"
#include "shared_signin/dir.hpp"
#include "shared_signin/record.hpp"

namespace {

std::int64_t reference_value(std::string_view text) {
    if (!fuzz::valid_utf8(text)) return 0;
    std::string_view s = fuzz::trim_space(text);
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return 0;
    // Magnitudes up to 2^63 fit an unsigned accumulator; beyond, stop.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    std::uint64_t m = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return 0;
        const unsigned d = static_cast<unsigned>(c - '0');
        if (m > (limit - d) / 10) return 0;
        m = m * 10 + d;
    }
    return negative ? static_cast<std::int64_t>(0 - m) : static_cast<std::int64_t>(m);
}

struct Dir {
    std::filesystem::path path;
    Dir() {
        // Memory-backed when there is such a place: a file is written per run.
        // Removed at exit; a crash leaves it behind.
        const char* tmp = std::getenv("TMPDIR");
        std::string base = std::filesystem::exists("/dev/shm") ? "/dev/shm" : tmp && *tmp ? tmp : "/tmp";
        std::string tmpl = base + "/pelko-fuzz-marker-XXXXXX";
        if (!::mkdtemp(tmpl.data())) std::abort();
        path = tmpl;
    }
    ~Dir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

const Dir& dir() {
    static const Dir d;
    return d;
}

void put(const std::filesystem::path& file, std::string_view text) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) std::abort();
    ::close(fd);
}

std::string get(const std::filesystem::path& file) {
    std::string out;
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    char buf[256];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    const auto& d = dir().path;
    const auto file = d / "signed-out-at";
    put(file, text);

    const std::int64_t got = shared_signin::read_signed_out_at(d);
    const std::int64_t want = reference_value(text);
    FUZZ_CHECK(got == want, "read " + std::to_string(got) + ", want " + std::to_string(want) + " for " + fuzz::show(text));

    // One input in eight also goes through the writer (it reads the clock).
    if (size > 0 && data[0] % 8 == 0) {
        const std::int64_t before = shared_signin::now_ms();
        shared_signin::write_signed_out_at(d);
        const std::int64_t after = shared_signin::now_ms();
        const std::string stored = get(file);
        const std::int64_t next = static_cast<std::int64_t>(static_cast<std::uint64_t>(want) + 1);
        FUZZ_CHECK(!stored.empty() && stored.back() == '\n', fuzz::show(stored));
        const std::int64_t value = reference_value(stored);
        FUZZ_CHECK(std::to_string(value) + "\n" == stored, fuzz::show(stored));
        if (next > after) FUZZ_CHECK(value == next, "wrote " + std::to_string(value) + " over " + std::to_string(want));
        else FUZZ_CHECK(value >= std::max(before, next) && value <= after,
                        "wrote " + std::to_string(value) + " over " + std::to_string(want) + " at clock " +
                            std::to_string(before) + ".." + std::to_string(after));
    }
    return 0;
}
