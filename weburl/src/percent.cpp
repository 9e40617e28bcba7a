#include "percent.hpp"

namespace weburl::detail {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool in_encode_set(unsigned char b, EncodeSet set) {
    if (b < 0x20 || b > 0x7e) return true;
    switch (set) {
    case EncodeSet::c0_control:
        return false;
    case EncodeSet::fragment:
        return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
    case EncodeSet::query:
        return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
    case EncodeSet::special_query:
        return in_encode_set(b, EncodeSet::query) || b == '\'';
    case EncodeSet::path:
        return in_encode_set(b, EncodeSet::query) || b == '?' || b == '^' || b == '`' || b == '{' ||
               b == '}';
    case EncodeSet::userinfo:
        return in_encode_set(b, EncodeSet::path) || b == '/' || b == ':' || b == ';' || b == '=' ||
               b == '@' || (b >= '[' && b <= ']') || b == '|';
    }
    return true;
}

void percent_encode_into(std::string& out, std::string_view bytes, EncodeSet set) {
    static constexpr char digits[] = "0123456789ABCDEF";
    for (unsigned char b : bytes) {
        if (in_encode_set(b, set)) {
            out += '%';
            out += digits[b >> 4];
            out += digits[b & 0xf];
        } else {
            out += static_cast<char>(b);
        }
    }
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

}  // namespace weburl::detail
