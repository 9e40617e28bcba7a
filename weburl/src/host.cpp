/*
 * Turns the host text of an address into its serialised form or an error text, and checks and
 * repairs UTF-8. The entry point splits three ways: bracketed text goes to the IPv6 parser, opaque
 * text is checked and percent-encoded, and anything else is percent-decoded, checked, converted to
 * ASCII and then either read as IPv4 or returned as a domain. That order matters, because both the
 * decoding and the conversion can bring in characters that the next check must see. The UTF-8
 * functions share one sequence checker, so what one reports as ill-formed is what the other
 * replaces.
 */
#include "host.hpp"

#include <array>
#include <cstring>
#include <cstdint>
#include <optional>
#include <vector>

#include "idna.hpp"
#include "percent.hpp"

namespace weburl::detail {
namespace {

constexpr const char* kBadIpv4 = "invalid IPv4 address";
constexpr const char* kBadIpv6 = "invalid IPv6 address";
constexpr const char* kBadDomainChar = "invalid domain character";
constexpr const char* kBadIdna = "invalid international domain name";

// Bytes rejected in opaque hosts and, through the next function, in domains. '%' is not among
// them, so an opaque host may hold escapes such as "%41", which stay as written.
bool is_forbidden_host_byte(unsigned char c) {
    switch (c) {
    case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':':
    case '<': case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
        return true;
    default:
        return false;
    }
}

// Meant for text that has been percent-decoded: a '%' still there is a literal one, so it is
// rejected along with the control bytes and DEL.
bool is_forbidden_domain_byte(unsigned char c) {
    return is_forbidden_host_byte(c) || c < 0x20 || c == '%' || c == 0x7f;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return hex_value(c) >= 0; }

// Gives one part more than there are dots, so the result is never empty and callers may use back()
// unchecked: "1.2." gives "1", "2" and "". The parts are views into `s`.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = s.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, dot - start));
        start = dot + 1;
    }
}

// One part of an IPv4 address in decimal, octal ("0" prefix) or hexadecimal
// ("0x" prefix). Values beyond 2^32 are clamped, which is enough to reject them.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view s) {
    // An empty part is no number, which makes "1..2" fail.
    if (s.empty()) return std::nullopt;
    // The prefix settles the radix before a digit is read: "010" is 8, "0x10" is 16, and a lone
    // "0" stays decimal.
    int radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        radix = 16;
        s.remove_prefix(2);
    } else if (s.size() >= 2 && s[0] == '0') {
        radix = 8;
        s.remove_prefix(1);
    }
    // Only a bare "0x" has nothing left at this point, and it counts as zero.
    if (s.empty()) return 0;
    std::uint64_t value = 0;
    for (char c : s) {
        int d;
        if (radix == 16 && is_hex_digit(c)) d = hex_value(c);
        else if (radix == 10 && is_ascii_digit(c)) d = c - '0';
        else if (radix == 8 && c >= '0' && c <= '7') d = c - '0';
        else return std::nullopt;
        value = value * radix + d;
        // The clamp keeps the next multiplication far below 64 bits however many digits follow,
        // and 2^33 is still above the largest limit in parse_ipv4, 2^32.
        if (value > (std::uint64_t{1} << 33)) value = std::uint64_t{1} << 33;
    }
    return value;
}

// Decides whether a domain has to be an IPv4 address. One trailing dot is ignored. A last part
// made of digits counts even when it is not a valid number: "a.09" is claimed here and then
// refused by parse_ipv4 instead of passing as a domain.
bool ends_in_a_number(std::string_view s) {
    auto parts = split_dots(s);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty()) {
        bool digits = true;
        for (char c : last) digits = digits && is_ascii_digit(c);
        if (digits) return true;
    }
    return parse_ipv4_number(last).has_value();
}

// Takes one to four parts; the last one fills all the bytes that the parts before it leave open.
base::Result<std::string, std::string> parse_ipv4(std::string_view s) {
    auto parts = split_dots(s);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return base::err(std::string(kBadIpv4));
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto n = parse_ipv4_number(part);
        if (!n) return base::err(std::string(kBadIpv4));
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return base::err(std::string(kBadIpv4));
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return base::err(std::string(kBadIpv4));
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return std::to_string((address >> 24) & 0xff) + "." + std::to_string((address >> 16) & 0xff) + "." +
           std::to_string((address >> 8) & 0xff) + "." + std::to_string(address & 0xff);
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& a) {
    // The first longest run of two or more zero pieces is written as "::".
    int compress = -1, best = 1;
    for (int i = 0; i < 8;) {
        if (a[i] != 0) { ++i; continue; }
        int j = i;
        while (j < 8 && a[j] == 0) ++j;
        // The strict comparison keeps the earlier of two equal runs, and `best` starting at 1
        // rules out a single zero.
        if (j - i > best) { best = j - i; compress = i; }
        i = j;
    }
    std::string out = "[";
    static constexpr char digits[] = "0123456789abcdef";
    for (int i = 0; i < 8; ++i) {
        if (i == compress) {
            // A piece before the run has already written its ':', so one more makes "::"; at the
            // start both are needed. With 2001, db8, five zeros and 1 the text grows from
            // "2001:db8:" to "2001:db8::" to "2001:db8::1".
            out += i == 0 ? "::" : ":";
            i += best - 1;
            continue;
        }
        char buf[5];
        int n = 0;
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            int d = (a[i] >> shift) & 0xf;
            // Leading zeros are skipped, but the last digit is written even for a zero piece:
            // 0x0db8 gives "db8" and 0 gives "0".
            if (d != 0 || started || shift == 0) { buf[n++] = digits[d]; started = true; }
        }
        out.append(buf, n);
        if (i != 7) out += ':';
    }
    out += ']';
    return out;
}

// Takes the text between the brackets and fills `address` from the left. `piece` is the next slot,
// and `compress` is the slot after the "::", or -1 while there is none.
base::Result<std::string, std::string> parse_ipv6(std::string_view in) {
    std::array<std::uint16_t, 8> address{};
    int piece = 0;
    int compress = -1;
    std::size_t p = 0;
    auto at = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : -1; };
    auto fail = [] { return base::err(std::string(kBadIpv6)); };
    if (at(p) == ':') {
        if (at(p + 1) != ':') return fail();
        p += 2;
        // The "::" uses up a slot itself, so it stands for at least one zero piece.
        compress = ++piece;
    }
    while (at(p) != -1) {
        if (piece == 8) return fail();
        if (at(p) == ':') {
            if (compress != -1) return fail();
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        while (length < 4 && at(p) != -1 && is_hex_digit(static_cast<char>(at(p)))) {
            value = value * 16 + hex_value(static_cast<char>(at(p)));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0) return fail();
            // The digits just read as hexadecimal are the first decimal part of an embedded IPv4
            // address, so they are read again.
            p -= length;
            // The IPv4 address fills two slots, so slot 6 is the last one it can start at.
            if (piece > 6) return fail();
            int numbers_seen = 0;
            while (at(p) != -1) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) ++p;
                    else return fail();
                }
                if (at(p) == -1 || !is_ascii_digit(static_cast<char>(at(p)))) return fail();
                while (at(p) != -1 && is_ascii_digit(static_cast<char>(at(p)))) {
                    int number = at(p) - '0';
                    // -1 means no digit yet. A digit after a leading 0 fails, so "01" is refused
                    // while "0" passes.
                    if (ipv4_piece == -1) ipv4_piece = number;
                    else if (ipv4_piece == 0) return fail();
                    else ipv4_piece = ipv4_piece * 10 + number;
                    if (ipv4_piece > 255) return fail();
                    ++p;
                }
                // Two decimal parts share one slot: "1.2" gives 1 * 0x100 + 2 = 0x0102.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return fail();
            break;
        } else if (at(p) == ':') {
            ++p;
            // A single ':' needs something after it: "1:" fails, while in "1::" the second ':' is
            // left for the next round.
            if (at(p) == -1) return fail();
        } else if (at(p) != -1) {
            return fail();
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress != -1) {
        // Moves the pieces after the "::" to the right end, last one first. For "::1" the 1 sits
        // in slot 1 and `compress` is 1, so `swaps` is 1 and slots 7 and 1 change places, which
        // leaves zeros before it.
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return fail();
    }
    return serialize_ipv6(address);
}

}  // namespace

namespace {

// The length of the well-formed UTF-8 sequence at `s[i]` (whose first byte is
// not ASCII), or 0 when it is ill-formed; `maximal` gets the length of the
// maximal ill-formed subsequence then.
std::size_t utf8_sequence_at(std::string_view s, std::size_t i, std::size_t& maximal) {
    const std::size_t n = s.size();
    const unsigned char b0 = static_cast<unsigned char>(s[i]);
    int need = 0;
    // The bounds are narrowed for the second byte only: after 0xE0 and 0xF0 to exclude overlong
    // forms, after 0xED surrogates, and after 0xF4 values above U+10FFFF. Later bytes get the full
    // range again.
    unsigned char lower = 0x80, upper = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lower = 0xA0;
        if (b0 == 0xED) upper = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lower = 0x90;
        if (b0 == 0xF4) upper = 0x8F;
    } else {
        // A continuation byte, or one that cannot start a sequence, is ill-formed on its own.
        maximal = 1;
        return 0;
    }
    std::size_t j = i + 1;
    for (int k = 0; k < need; ++k, ++j) {
        const unsigned char b = j < n ? static_cast<unsigned char>(s[j]) : 0;
        if (j >= n || b < lower || b > upper) {
            // Counts the bytes accepted so far and not the one that failed, which may start
            // something valid: in E2 82 41 the length is 2 and the 'A' is kept. It is at least 1,
            // so the repair loop moves on.
            maximal = j - i;
            return 0;
        }
        lower = 0x80;
        upper = 0xBF;
    }
    return j - i;
}

}  // namespace

std::size_t first_invalid_utf8(std::string_view s) {
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n) {
        // ASCII eight bytes at a time.
        std::uint64_t word;
        // memcpy reads the word at any alignment. A word with a high bit set falls through to the
        // steps for one byte or sequence, after which the fast path is tried again.
        if (i + 8 <= n && (std::memcpy(&word, s.data() + i, 8), (word & 0x8080808080808080u) == 0)) {
            i += 8;
            continue;
        }
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            ++i;
            continue;
        }
        std::size_t maximal = 0;
        const std::size_t length = utf8_sequence_at(s, i, maximal);
        if (length == 0) return i;
        i += length;
    }
    return std::string_view::npos;
}

std::string to_valid_utf8(std::string_view s) {
    // Each maximal ill-formed subsequence becomes one U+FFFD, as decoders of
    // the web do. No output is longer than three times the input.
    std::size_t i = first_invalid_utf8(s);
    if (i == std::string_view::npos) return std::string(s);
    std::string out(s.substr(0, i));
    // Room for each remaining byte to become the three bytes of U+FFFD, so `w` needs no bounds
    // check.
    out.resize(i + 3 * (s.size() - i));
    char* w = out.data() + i;
    const std::size_t n = s.size();
    while (i < n) {
        if (static_cast<unsigned char>(s[i]) < 0x80) {
            *w++ = s[i++];
            continue;
        }
        std::size_t maximal = 0;
        const std::size_t length = utf8_sequence_at(s, i, maximal);
        if (length > 0) {
            s.copy(w, length, i);
            w += length;
            i += length;
        } else {
            w[0] = '\xEF';
            w[1] = '\xBF';
            w[2] = '\xBD';
            w += 3;
            i += maximal;
        }
    }
    out.resize(static_cast<std::size_t>(w - out.data()));
    return out;
}

base::Result<std::string, std::string> parse_host(std::string_view input, bool opaque) {
    // A '[' commits to IPv6 for opaque hosts too, so a missing ']' is an IPv6 error.
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return base::err(std::string(kBadIpv6));
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    if (opaque) {
        for (unsigned char c : input)
            if (is_forbidden_host_byte(c)) return base::err(std::string(kBadDomainChar));
        std::string out;
        percent_encode_into(out, input, EncodeSet::c0_control);
        return out;
    }
    // Decoding comes first so that escaped characters are judged as well: "a%2Fb" becomes "a/b"
    // and is refused, while "ex%61mple" becomes "example".
    std::string decoded = percent_decode(input);
    for (unsigned char c : decoded)
        if (c < 0x80 && is_forbidden_domain_byte(c)) return base::err(std::string(kBadDomainChar));
    // domain_to_ascii expects valid UTF-8, which decoded escapes can break: "%FF" ends here.
    if (first_invalid_utf8(decoded) != std::string_view::npos) return base::err(std::string(kBadIdna));
    auto ascii = domain_to_ascii(decoded);
    if (!ascii) return ascii;
    // Checked again because the conversion can produce such characters, for example '%' from the
    // full-width U+FF05.
    for (unsigned char c : *ascii)
        if (is_forbidden_domain_byte(c)) return base::err(std::string(kBadDomainChar));
    // Tested on the converted text, so full-width digits count too. An error from parse_ipv4 is
    // final and does not fall back to a domain.
    if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
    return ascii;
}

}  // namespace weburl::detail
