/*
 * Escapes bytes as "%XX" and undoes it. The rules of the encode sets are evaluated at compile time
 * into a table with one bit per set, and both the membership test and the encoder read that table.
 * '%' is in none of the sets, so escapes already in the text are not escaped twice.
 */
#include "percent.hpp"

#include <array>

namespace weburl::detail {
namespace {

// The sets build on each other: special_query and path extend query, and userinfo extends path, so
// a byte added to query reaches all of them.
constexpr bool encodes(unsigned char b, EncodeSet set) {
    if (b < 0x20 || b > 0x7e) return true;
    switch (set) {
    case EncodeSet::c0_control:
        return false;
    case EncodeSet::fragment:
        return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
    case EncodeSet::query:
        return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
    case EncodeSet::special_query:
        return encodes(b, EncodeSet::query) || b == '\'';
    case EncodeSet::path:
        return encodes(b, EncodeSet::query) || b == '?' || b == '^' || b == '`' || b == '{' || b == '}';
    case EncodeSet::userinfo:
        return encodes(b, EncodeSet::path) || b == '/' || b == ':' || b == ';' || b == '=' || b == '@' ||
               (b >= '[' && b <= ']') || b == '|';
    }
    return true;
}

// Must equal the number of EncodeSet values, which serve as bit positions; the table's unsigned
// char has room for eight.
constexpr int kSets = 6;

// One bit per encode set for every byte value.
constexpr std::array<unsigned char, 256> kEncodeTable = [] {
    std::array<unsigned char, 256> table{};
    for (int b = 0; b < 256; ++b)
        for (int set = 0; set < kSets; ++set)
            if (encodes(static_cast<unsigned char>(b), static_cast<EncodeSet>(set)))
                table[static_cast<std::size_t>(b)] = static_cast<unsigned char>(table[static_cast<std::size_t>(b)] | (1u << set));
    return table;
}();

}  // namespace

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool in_encode_set(unsigned char b, EncodeSet set) {
    return (kEncodeTable[b] >> static_cast<int>(set)) & 1u;
}

// `bytes` must not point into `out`, whose storage the resize may move.
void percent_encode_into(std::string& out, std::string_view bytes, EncodeSet set) {
    static constexpr char digits[] = "0123456789ABCDEF";
    const unsigned mask = 1u << static_cast<int>(set);
    // The size first, then the bytes written in place.
    std::size_t escaped = 0;
    for (char c : bytes) escaped += (kEncodeTable[static_cast<unsigned char>(c)] & mask) != 0;
    const std::size_t start = out.size();
    // An escaped byte grows from one to three, hence two extra: "a b" takes 3 + 2 = 5 bytes as
    // "a%20b".
    out.resize(start + bytes.size() + 2 * escaped);
    if (escaped == 0) {
        bytes.copy(out.data() + start, bytes.size());
        return;
    }
    char* w = out.data() + start;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (kEncodeTable[b] & mask) {
            w[0] = '%';
            w[1] = digits[b >> 4];
            w[2] = digits[b & 0xf];
            w += 3;
        } else {
            *w++ = static_cast<char>(b);
        }
    }
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t pct = text.find('%', i);
        if (pct == std::string_view::npos) pct = text.size();
        out.append(text.data() + i, pct - i);
        if (pct == text.size()) break;
        if (pct + 2 < text.size()) {
            int hi = hex_value(text[pct + 1]), lo = hex_value(text[pct + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i = pct + 3;
                continue;
            }
        }
        // Only the '%' is passed over, so what follows is examined again: "%%41" gives "%A".
        // Decoded output is not decoded a second time: "%2541" gives "%41".
        out += '%';
        i = pct + 1;
    }
    return out;
}

}  // namespace weburl::detail
