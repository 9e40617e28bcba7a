#include "common/init_script.hpp"

#include <glib.h>

#include <cstdio>

#include "common/text_util.hpp"

namespace embedded {
extern const std::string_view desktop_bridge_script;
}

namespace quennet {

namespace {

// Code points with Grapheme_Extend that are not nonspacing or enclosing marks.
constexpr char32_t kOtherGraphemeExtend[][2] = {
    {0x09BE, 0x09BE}, {0x09D7, 0x09D7}, {0x0B3E, 0x0B3E}, {0x0B57, 0x0B57},
    {0x0BBE, 0x0BBE}, {0x0BD7, 0x0BD7}, {0x0CC2, 0x0CC2}, {0x0CD5, 0x0CD6},
    {0x0D3E, 0x0D3E}, {0x0D57, 0x0D57}, {0x0DCF, 0x0DCF}, {0x0DDF, 0x0DDF},
    {0x1B35, 0x1B35}, {0x200C, 0x200C}, {0x302E, 0x302F}, {0xFF9E, 0xFF9F},
    {0x1133E, 0x1133E}, {0x11357, 0x11357}, {0x114B0, 0x114B0}, {0x114BD, 0x114BD},
    {0x115AF, 0x115AF}, {0x11930, 0x11930}, {0x1D165, 0x1D165}, {0x1D16E, 0x1D172},
    {0xE0020, 0xE007F},
};

bool is_grapheme_extend(char32_t c, GUnicodeType type) {
    if (type == G_UNICODE_NON_SPACING_MARK || type == G_UNICODE_ENCLOSING_MARK) return true;
    for (const auto& r : kOtherGraphemeExtend)
        if (c >= r[0] && c <= r[1]) return true;
    return false;
}

bool needs_code_escape(char32_t c) {
    GUnicodeType type = g_unichar_type(static_cast<gunichar>(c));
    switch (type) {
        case G_UNICODE_CONTROL:
        case G_UNICODE_FORMAT:
        case G_UNICODE_UNASSIGNED:
        case G_UNICODE_PRIVATE_USE:
        case G_UNICODE_SURROGATE:
        case G_UNICODE_LINE_SEPARATOR:
        case G_UNICODE_PARAGRAPH_SEPARATOR:
            return true;
        case G_UNICODE_SPACE_SEPARATOR:
            return c != U' ';
        default:
            return is_grapheme_extend(c, type);
    }
}

void append_code_escape(std::string& out, char32_t c) {
    char buf[16];
    int n = std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
    out.append(buf, static_cast<std::size_t>(n));
}

bool is_ascii_digit(std::string_view text, std::size_t pos) {
    return pos < text.size() && text[pos] >= '0' && text[pos] <= '9';
}

// Full lower-casing of one code point (U+0130 and the final sigma are the
// only cases where it differs from the simple mapping without a language).
void append_lower(std::string& out, std::string_view word, std::size_t at, std::size_t next, char32_t c) {
    if (c == 0x0130) {
        out += "i\xcc\x87";
        return;
    }
    if (c == 0x03A3) {
        auto cased = [](char32_t d) {
            gunichar u = static_cast<gunichar>(d);
            return g_unichar_isupper(u) || g_unichar_islower(u) || g_unichar_istitle(u);
        };
        bool before = false;
        for (std::size_t p = 0; p < at;) {
            auto d = next_code_point(word, p);
            if (d) before = cased(*d);
        }
        bool after = false;
        for (std::size_t p = next; p < word.size();) {
            auto d = next_code_point(word, p);
            if (d && cased(*d)) after = true;
            break;
        }
        append_utf8(out, before && !after ? 0x03C2 : 0x03C3);
        return;
    }
    append_utf8(out, g_unichar_tolower(static_cast<gunichar>(c)));
}

}  // namespace

std::string quote_js_string(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    std::size_t pos = 0;
    while (pos < text.size()) {
        auto c = next_code_point(text, pos);
        if (!c) {
            append_code_escape(out, 0xFFFD);
            continue;
        }
        switch (*c) {
            case U'\\': out += "\\\\"; break;
            case U'"': out += "\\\""; break;
            case U'\t': out += "\\t"; break;
            case U'\r': out += "\\r"; break;
            case U'\n': out += "\\n"; break;
            case 0:
                // "\0" before a digit would read as an octal escape.
                if (is_ascii_digit(text, pos)) append_code_escape(out, 0);
                else out += "\\0";
                break;
            default:
                if (needs_code_escape(*c)) append_code_escape(out, *c);
                else append_utf8(out, *c);
        }
    }
    out += '"';
    return out;
}

std::string boot_language() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        auto value = utf8_env(name);
        if (!value) continue;
        std::string_view word = std::string_view(*value).substr(0, value->find_first_of("_.-@"));
        std::string lower;
        for (std::size_t pos = 0; pos < word.size();) {
            std::size_t at = pos;
            auto c = next_code_point(word, pos);
            if (c) append_lower(lower, word, at, pos, *c);
        }
        if (lower.size() == 2) return lower;
    }
    return {};
}

std::string panel_page_script(std::string_view panel_url, std::optional<std::string_view> boot_lang) {
    std::string script = "window.__QV_PANEL_URL=";
    script += quote_js_string(panel_url);
    script += ";\n";
    if (boot_lang) {
        script += "window.__QV_BOOT_LANG=";
        script += quote_js_string(*boot_lang);
        script += ";\n";
    }
    script += embedded::desktop_bridge_script;
    return script;
}

std::string main_window_init_script(std::string_view start_url, std::string_view boot_lang) {
    return panel_page_script(start_url, boot_lang);
}

}  // namespace quennet
