/*
 * Trims white space by whole UTF-8 characters and words errno values. The trimming decodes one
 * character at a time from each end and stops at the first that is ill-formed or not white space,
 * so broken bytes stay in the result. The view returned shares the caller's memory.
 */
#include "text.hpp"

#include <cstdint>
#include <cstring>

namespace signin::detail {
namespace {

bool is_white_space(std::uint32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
           (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
           cp == 0x205F || cp == 0x3000;
}

// Decodes the character starting at `s[i]`; gives its length, 0 when ill-formed.
std::size_t decode_at(std::string_view s, std::size_t i, std::uint32_t& cp) {
    const unsigned char b0 = static_cast<unsigned char>(s[i]);
    std::size_t len;
    if (b0 < 0x80) { cp = b0; return 1; }
    if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; }
    else return 0;
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        const unsigned char b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 80 83 goes from 0x2 to 0x80 to 0x2003, which is
        // white space.
        cp = (cp << 6) | (b & 0x3F);
    }
    // Overlong forms and surrogates are ill-formed too.
    static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // The least value depends on the length: C0 80 decodes to 0, below the 0x80 that two bytes
    // need, and is refused.
    if (cp < kLeast[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::uint32_t cp = 0;
        const std::size_t len = decode_at(s, begin, cp);
        if (len == 0 || !is_white_space(cp)) break;
        begin += len;
    }
    std::size_t end = s.size();
    while (end > begin) {
        // Step back to the start of the last character.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
        std::uint32_t cp = 0;
        const std::size_t len = decode_at(s, start, cp);
        // The character must end exactly at `end`; a stray continuation byte gives length 0 and
        // stops the trimming.
        if (len != end - start || !is_white_space(cp)) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

std::string os_error_text(int error_number) {
    char buf[256];
    // This variant may return a fixed string and leave `buf` untouched, so only the returned
    // pointer is used.
    const char* text = strerror_r(error_number, buf, sizeof buf);  // GNU variant
    return std::string(text) + " (os error " + std::to_string(error_number) + ")";
}

}  // namespace signin::detail
