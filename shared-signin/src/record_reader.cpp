// A small strict JSON reader for the stored record. Other programs of the
// platform write the same text, so the accepted forms are fixed exactly: the
// object form (members in any order, unknown members ignored, a known member
// twice is unusable, `updated_at` may be missing) and the array form (three or
// four elements), integers without fraction or exponent within their range,
// no null, at most 128 levels of nesting, only white space after the value.
#include "shared_signin/record_reader.hpp"

#include <glib.h>

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace shared_signin {
namespace {

constexpr int kMaxDepth = 128;

// A JSON integer literal as the reader sees it: the value when it is an
// integer that fits, kept apart from numbers of other kinds (fractions,
// exponents, -0 and integers beyond 64 bits), which no record member accepts.
struct Integer {
    bool negative = false;
    std::uint64_t magnitude = 0;
};

class Reader {
public:
    explicit Reader(std::string_view text) : s_(text) {}

    std::optional<SharedRecord> read() {
        skip_ws();
        std::optional<SharedRecord> record;
        if (peek() == '{') record = read_object();
        else if (peek() == '[') record = read_array();
        if (!record) return std::nullopt;
        skip_ws();
        if (i_ != s_.size()) return std::nullopt;
        return record;
    }

private:
    int peek() const { return i_ < s_.size() ? static_cast<unsigned char>(s_[i_]) : -1; }
    bool eat(char c) {
        if (peek() != static_cast<unsigned char>(c)) return false;
        ++i_;
        return true;
    }
    void skip_ws() {
        while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
    }
    bool enter() { return ++depth_ <= kMaxDepth; }
    void leave() { --depth_; }

    static void append_utf8(std::string& out, std::uint32_t cp) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }

    std::optional<std::uint32_t> hex4() {
        if (s_.size() - i_ < 4) return std::nullopt;
        std::uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = s_[i_++];
            v <<= 4;
            if (c >= '0' && c <= '9') v |= c - '0';
            else if (c >= 'a' && c <= 'f') v |= c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') v |= c - 'A' + 10;
            else return std::nullopt;
        }
        return v;
    }

    // A string at the cursor. With `out` the text is decoded and surrogate
    // escapes must pair up; without it the string is only checked, as a
    // skipped value needs.
    bool read_string(std::string* out) {
        if (!eat('"')) return false;
        for (;;) {
            const int c = peek();
            if (c < 0) return false;
            ++i_;
            if (c == '"') return true;
            if (c < 0x20) return false;
            if (c != '\\') {
                if (out) *out += static_cast<char>(c);
                continue;
            }
            const int e = peek();
            ++i_;
            char plain = 0;
            switch (e) {
            case '"': plain = '"'; break;
            case '\\': plain = '\\'; break;
            case '/': plain = '/'; break;
            case 'b': plain = '\b'; break;
            case 'f': plain = '\f'; break;
            case 'n': plain = '\n'; break;
            case 'r': plain = '\r'; break;
            case 't': plain = '\t'; break;
            case 'u': {
                auto unit = hex4();
                if (!unit) return false;
                if (!out) break;
                std::uint32_t cp = *unit;
                if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    if (!eat('\\') || !eat('u')) return false;
                    auto low = hex4();
                    if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                }
                append_utf8(*out, cp);
                break;
            }
            default:
                return false;
            }
            if (plain && out) *out += plain;
        }
    }

    bool read_digits() {
        if (peek() < '0' || peek() > '9') return false;
        while (peek() >= '0' && peek() <= '9') ++i_;
        return true;
    }

    // Any JSON number, checked for its form only. Sets `integer` when it is an
    // integer literal that fits the 64-bit kinds.
    bool read_number(std::optional<Integer>* integer) {
        const std::size_t start = i_;
        Integer n;
        n.negative = eat('-');
        if (eat('0')) {
            if (peek() >= '0' && peek() <= '9') return false;
        } else if (!read_digits()) {
            return false;
        }
        bool fits = true;
        for (std::size_t k = start + (n.negative ? 1 : 0); k < i_; ++k) {
            const std::uint64_t d = static_cast<std::uint64_t>(s_[k] - '0');
            if (n.magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) fits = false;
            else n.magnitude = n.magnitude * 10 + d;
        }
        bool is_integer = true;
        if (eat('.')) {
            is_integer = false;
            if (!read_digits()) return false;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++i_;
            is_integer = false;
            if (peek() == '+' || peek() == '-') ++i_;
            if (!read_digits()) return false;
        }
        if (integer) {
            // -0 and negatives beyond the 64-bit range read as numbers of another kind.
            const std::uint64_t min_magnitude = std::uint64_t{1} << 63;
            if (n.negative && (n.magnitude == 0 || n.magnitude > min_magnitude)) fits = false;
            if (is_integer && fits) *integer = n;
            else integer->reset();
        }
        return true;
    }

    bool read_literal(std::string_view word) {
        if (s_.substr(i_, word.size()) != word) return false;
        i_ += word.size();
        return true;
    }

    // An object at the cursor, one level deeper: for each member, its name
    // (decoded when `decode_names`, else only checked) goes to `member`,
    // which reads the value.
    template <class Member>
    bool read_members(bool decode_names, Member&& member) {
        if (!enter()) return false;
        ++i_;
        skip_ws();
        if (!eat('}')) {
            for (;;) {
                skip_ws();
                std::string name;
                if (!read_string(decode_names ? &name : nullptr)) return false;
                skip_ws();
                if (!eat(':')) return false;
                skip_ws();
                if (!member(name)) return false;
                skip_ws();
                if (eat('}')) break;
                if (!eat(',')) return false;
            }
        }
        leave();
        return true;
    }

    // An array at the cursor, one level deeper: `element` reads each element.
    template <class Element>
    bool read_elements(Element&& element) {
        if (!enter()) return false;
        ++i_;
        skip_ws();
        if (!eat(']')) {
            for (;;) {
                skip_ws();
                if (!element()) return false;
                skip_ws();
                if (eat(']')) break;
                if (!eat(',')) return false;
            }
        }
        leave();
        return true;
    }

    // Any JSON value, checked and dropped.
    bool skip_value() {
        switch (peek()) {
        case '{': return read_members(false, [this](const std::string&) { return skip_value(); });
        case '[': return read_elements([this] { return skip_value(); });
        case '"': return read_string(nullptr);
        case 't': return read_literal("true");
        case 'f': return read_literal("false");
        case 'n': return read_literal("null");
        default: return read_number(nullptr);
        }
    }

    bool read_u8(std::uint8_t& out) {
        std::optional<Integer> n;
        if (!read_number(&n) || !n || n->negative || n->magnitude > 255) return false;
        out = static_cast<std::uint8_t>(n->magnitude);
        return true;
    }

    bool read_i64(std::int64_t& out) {
        std::optional<Integer> n;
        if (!read_number(&n) || !n) return false;
        if (n->negative) {
            out = static_cast<std::int64_t>(0 - n->magnitude);  // two's complement, covers the minimum
        } else {
            if (n->magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
            out = static_cast<std::int64_t>(n->magnitude);
        }
        return true;
    }

    std::optional<SharedRecord> read_object() {
        SharedRecord r;
        bool have_v = false, have_user = false, have_token = false, have_time = false;
        // A known member may come once only.
        const auto once = [](bool& seen) { return !std::exchange(seen, true); };
        const bool ok = read_members(true, [&](const std::string& name) {
            if (name == "v") return once(have_v) && read_u8(r.v);
            if (name == "user_id") return once(have_user) && read_string(&r.user_id);
            if (name == "refresh_token") return once(have_token) && read_string(&r.refresh_token);
            if (name == "updated_at") return once(have_time) && read_i64(r.updated_at);
            return skip_value();
        });
        if (!ok || !have_v || !have_user || !have_token) return std::nullopt;
        return r;
    }

    std::optional<SharedRecord> read_array() {
        SharedRecord r;
        // Elements in the order v, user_id, refresh_token and an optional updated_at.
        int index = 0;
        const bool ok = read_elements([&] {
            switch (index++) {
            case 0: return read_u8(r.v);
            case 1: return read_string(&r.user_id);
            case 2: return read_string(&r.refresh_token);
            case 3: return read_i64(r.updated_at);
            default: return false;  // a fifth element
            }
        });
        if (!ok || index < 3) return std::nullopt;
        return r;
    }

    std::string_view s_;
    std::size_t i_ = 0;
    int depth_ = 0;
};

}  // namespace

std::optional<SharedRecord> read_shared_record(std::string_view text) {
    if (!g_utf8_validate_len(text.data(), static_cast<gssize>(text.size()), nullptr)) return std::nullopt;
    auto record = Reader(text).read();
    if (!record || !record->valid()) return std::nullopt;
    return record;
}

}  // namespace shared_signin
