// Version parsing and the compiled-in assets.
#include "wvl/context.hpp"

#include <memory>

#include <brotli/decode.h>

#include "base/handle.hpp"

namespace wvl {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// One of MAJOR, MINOR, PATCH: digits, no leading zero, fits 64 bits.
base::Result<std::uint64_t, std::string> number_at(std::string_view& rest, const char* what) {
    std::size_t n = 0;
    while (n < rest.size() && is_digit(rest[n])) ++n;
    if (n == 0) return base::err(std::string("expected a ") + what + " version number");
    if (n > 1 && rest[0] == '0') return base::err(std::string("leading zero in the ") + what + " version number");
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        unsigned d = unsigned(rest[i] - '0');
        if (v > (UINT64_MAX - d) / 10) return base::err(std::string("the ") + what + " version number is too large");
        v = v * 10 + d;
    }
    rest.remove_prefix(n);
    return v;
}

// Dot-separated identifiers of [0-9A-Za-z-]; numeric ones of a pre-release
// part may not have leading zeros.
base::Result<std::string, std::string> identifiers(std::string_view text, bool pre) {
    const char* what = pre ? "pre-release" : "build metadata";
    std::size_t start = 0;
    while (true) {
        std::size_t dot = text.find('.', start);
        std::string_view id = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
        if (id.empty()) return base::err(std::string("empty identifier in the ") + what);
        bool numeric = true;
        for (char c : id) {
            if (!is_ident_char(c)) return base::err(std::string("invalid character in the ") + what);
            numeric = numeric && is_digit(c);
        }
        if (pre && numeric && id.size() > 1 && id[0] == '0')
            return base::err(std::string("leading zero in a numeric pre-release identifier"));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return std::string(text);
}

}  // namespace

base::Result<SemVer, std::string> SemVer::parse(std::string_view text) {
    SemVer v;
    std::string_view rest = text;
    const char* names[] = {"major", "minor", "patch"};
    std::uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        auto n = number_at(rest, names[i]);
        if (!n) return base::err(std::move(n.error()));
        *fields[i] = n.value();
        if (i < 2) {
            if (rest.empty() || rest[0] != '.') return base::err("expected '.' after the " + std::string(names[i]) + " version number");
            rest.remove_prefix(1);
        }
    }
    std::size_t plus = rest.find('+');
    std::string_view build = plus == rest.npos ? std::string_view() : rest.substr(plus + 1);
    std::string_view before_build = rest.substr(0, plus);
    if (!before_build.empty()) {
        if (before_build[0] != '-') return base::err("unexpected text after the patch version number: " + std::string(rest));
        auto pre = identifiers(before_build.substr(1), true);
        if (!pre) return base::err(std::move(pre.error()));
        v.pre = std::move(pre.value());
    }
    if (plus != rest.npos) {
        auto b = identifiers(build, false);
        if (!b) return base::err(std::move(b.error()));
        v.build = std::move(b.value());
    }
    return v;
}

std::optional<std::string> Assets::get(std::string_view path) const {
    for (const Entry& e : entries_) {
        if (e.path != path) continue;
        base::handle<BrotliDecoderState, BrotliDecoderDestroyInstance> st(
            BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
        if (!st) return std::nullopt;
        std::string out;
        std::size_t avail_in = e.brotli.size();
        const std::uint8_t* next_in = e.brotli.data();
        BrotliDecoderResult r;
        do {
            std::uint8_t chunk[16384];
            std::size_t avail_out = sizeof chunk;
            std::uint8_t* next_out = chunk;
            r = BrotliDecoderDecompressStream(st.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
            out.append(reinterpret_cast<const char*>(chunk), sizeof chunk - avail_out);
        } while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
        // Damaged or cut-off data: the file is as good as absent.
        if (r != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
        return out;
    }
    return std::nullopt;
}

}  // namespace wvl
