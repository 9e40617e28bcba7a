#include "main/commands/base64_decode.hpp"

#include <array>
#include <cstdint>
#include <memory>

namespace {

constexpr std::uint8_t kSkip = 0x40;
constexpr std::uint8_t kEnd = 0x41;
constexpr std::uint8_t kBad = 0x80;

// Byte -> its six-bit value, or one of the markers above.
constexpr std::array<std::uint8_t, 256> make_values() {
    std::array<std::uint8_t, 256> t{};
    for (auto& v : t) v = kBad;
    for (int i = 0; i < 26; ++i) {
        t['A' + i] = static_cast<std::uint8_t>(i);
        t['a' + i] = static_cast<std::uint8_t>(26 + i);
    }
    for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<std::uint8_t>(52 + i);
    t['+'] = 62;
    t['/'] = 63;
    t['\t'] = t['\n'] = t['\r'] = t[' '] = kSkip;
    t['='] = kEnd;
    return t;
}
constexpr auto kValues = make_values();

// For the fast path: the value already shifted to its place in a group of
// four, so that a group's 24 bits are the OR of four lookups. Any byte that is
// not a plain value sets bit 24, which sends the group to the slow path.
constexpr std::uint32_t kNotValue = 1u << 24;
constexpr std::array<std::uint32_t, 256> make_shifted(int shift) {
    std::array<std::uint32_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = kValues[c] < 64 ? static_cast<std::uint32_t>(kValues[c]) << shift : kNotValue;
    return t;
}
constexpr auto kShift18 = make_shifted(18);
constexpr auto kShift12 = make_shifted(12);
constexpr auto kShift6 = make_shifted(6);
constexpr auto kShift0 = make_shifted(0);

}  // namespace

std::optional<std::size_t> decode_base64_into(std::string_view in, unsigned char* out) {
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t n = in.size();
    std::size_t i = 0, o = 0;
    // The accumulator and its count of pending bits: 0 -> 6 -> 4 -> 2 -> 0
    // over each group of four values.
    std::uint32_t acc = 0;
    unsigned pending = 0;
    for (;;) {
        if (pending == 0) {
            // Whole groups of four plain values, the common case.
            while (i + 4 <= n) {
                std::uint32_t g = kShift18[s[i]] | kShift12[s[i + 1]] | kShift6[s[i + 2]] | kShift0[s[i + 3]];
                if (g & kNotValue) break;
                out[o] = static_cast<unsigned char>(g >> 16);
                out[o + 1] = static_cast<unsigned char>(g >> 8);
                out[o + 2] = static_cast<unsigned char>(g);
                i += 4;
                o += 3;
            }
        }
        if (i == n) break;
        std::uint8_t v = kValues[s[i++]];
        if (v < 64) {
            acc = ((acc << 6) | v) & 0xFFFF;
            if (pending < 2) {
                pending += 6;
            } else {
                pending -= 2;
                out[o++] = static_cast<unsigned char>(acc >> pending);
            }
        } else if (v == kEnd) {
            break;
        } else if (v != kSkip) {
            return std::nullopt;
        }
    }
    return o;
}

std::optional<std::string> decode_base64(std::string_view in) {
    std::string out(base64_decoded_capacity(in.size()), '\0');
    auto n = decode_base64_into(in, reinterpret_cast<unsigned char*>(out.data()));
    if (!n) return std::nullopt;
    out.resize(*n);
    return out;
}
