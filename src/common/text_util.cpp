#include "common/text_util.hpp"

#include <glib.h>

#include <cstdlib>

namespace quennet {

bool is_unicode_space(char32_t c) {
    switch (c) {
        case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
        case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
        case 0x202F: case 0x205F: case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos) {
    const gchar* p = text.data() + pos;
    gssize left = static_cast<gssize>(text.size() - pos);
    gunichar c = g_utf8_get_char_validated(p, left);
    // NUL is valid UTF-8 but g_utf8_get_char_validated reads it as the end.
    if (*p == '\0') c = 0;
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
        ++pos;
        return std::nullopt;
    }
    pos += c == 0 ? 1 : static_cast<std::size_t>(g_utf8_next_char(p) - p);
    return static_cast<char32_t>(c);
}

void append_utf8(std::string& out, char32_t c) {
    char buf[6];
    gint n = g_unichar_to_utf8(static_cast<gunichar>(c), buf);
    out.append(buf, static_cast<std::size_t>(n));
}

std::string_view trim_unicode_space(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t next = begin;
        auto c = next_code_point(text, next);
        if (!c || !is_unicode_space(*c)) break;
        begin = next;
    }
    std::size_t end = begin;
    std::size_t pos = begin;
    while (pos < text.size()) {
        auto c = next_code_point(text, pos);
        if (!c || !is_unicode_space(*c)) end = pos;
    }
    return text.substr(begin, end - begin);
}

std::optional<std::string> utf8_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    std::string_view v(value);
    if (!g_utf8_validate_len(v.data(), v.size(), nullptr)) return std::nullopt;
    return std::string(v);
}

}  // namespace quennet
