#include "common/text_util.hpp"

#include <glib.h>

#include <cstdlib>

namespace quennet {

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

std::optional<std::string> utf8_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    std::string_view v(value);
    if (!g_utf8_validate_len(v.data(), v.size(), nullptr)) return std::nullopt;
    return std::string(v);
}

}  // namespace quennet
