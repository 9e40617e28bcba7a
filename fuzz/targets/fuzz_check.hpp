// Shared helpers of the fuzz harnesses: a property check that aborts with a
// readable line (libFuzzer keeps the input that triggered it), and small
// reference routines written independently of the code under test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

[[noreturn]] inline void fail(const char* file, int line, const char* what, const std::string& detail) {
    std::fprintf(stderr, "\nproperty broken at %s:%d: %s\n", file, line, what);
    if (!detail.empty()) std::fprintf(stderr, "  %s\n", detail.c_str());
    std::fflush(stderr);
    std::abort();
}

// The text with every byte outside printable ASCII as \xNN, for messages.
inline std::string show(std::string_view s, std::size_t limit = 300) {
    std::string out;
    for (std::size_t i = 0; i < s.size() && i < limit; ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    if (s.size() > limit) out += "...";
    return out;
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
// Gives the length of the character at `i`, 0 when it is ill-formed.
inline std::size_t utf8_char_at(std::string_view s, std::size_t i, std::uint32_t* cp_out = nullptr) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    std::uint32_t cp;
    std::size_t len;
    if (c < 0x80) { cp = c; len = 1; }
    else if (c >= 0xC2 && c <= 0xDF) { cp = c & 0x1F; len = 2; }
    else if (c >= 0xE0 && c <= 0xEF) { cp = c & 0x0F; len = 3; }
    else if (c >= 0xF0 && c <= 0xF4) { cp = c & 0x07; len = 4; }
    else return 0;
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF) return 0;
    if (cp_out) *cp_out = cp;
    return len;
}

inline bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::size_t n = utf8_char_at(s, i);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

// The Unicode White_Space property.
inline bool unicode_space(std::uint32_t cp) {
    switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return cp >= 0x2000 && cp <= 0x200A;
    }
}

// Unicode white space removed at both ends of a text that is valid UTF-8.
// Works character by character from the front; the back is found by decoding
// the whole text once.
inline std::string_view trim_space(std::string_view s) {
    std::size_t begin = 0, end = 0, i = 0;
    bool seen = false;
    while (i < s.size()) {
        std::uint32_t cp = 0;
        std::size_t n = utf8_char_at(s, i, &cp);
        if (n == 0) n = 1, cp = 0xFFFD;  // not white space
        if (!unicode_space(cp)) {
            if (!seen) begin = i, seen = true;
            end = i + n;
        }
        i += n;
    }
    return seen ? s.substr(begin, end - begin) : std::string_view();
}

}  // namespace fuzz

#define FUZZ_CHECK(cond, detail)                                                   \
    do {                                                                           \
        if (!(cond)) ::fuzz::fail(__FILE__, __LINE__, #cond, std::string(detail)); \
    } while (0)
