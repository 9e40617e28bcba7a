#include "common/base64_decode.hpp"

#include <array>
#include <bit>
#include <cstring>
#include <cstdint>
#include <memory>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace quennet {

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

// For the fast path: per position in a group of four, the value already
// shifted to its place and laid out in output byte order, so that a group's
// three bytes are the OR of four lookups, stored little-endian. Any byte that
// is not a plain value sets the top bit, which sends the group to the slow path.
constexpr std::uint32_t kNotValue = 1u << 31;
constexpr std::array<std::uint32_t, 256> make_placed(int position) {
    std::array<std::uint32_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        if (kValues[c] >= 64) {
            t[c] = kNotValue;
            continue;
        }
        std::uint32_t bits = static_cast<std::uint32_t>(kValues[c]) << (18 - 6 * position);
        t[c] = ((bits >> 16) & 0xFF) | (((bits >> 8) & 0xFF) << 8) | ((bits & 0xFF) << 16);
    }
    return t;
}
constexpr auto kPlaced0 = make_placed(0);
constexpr auto kPlaced1 = make_placed(1);
constexpr auto kPlaced2 = make_placed(2);
constexpr auto kPlaced3 = make_placed(3);

inline std::uint32_t group_at(const unsigned char* s) {
    return kPlaced0[s[0]] | kPlaced1[s[1]] | kPlaced2[s[2]] | kPlaced3[s[3]];
}

// Stores the low three bytes of `g` (little-endian), writing one byte beyond.
inline void put4(unsigned char* out, std::uint32_t g) {
    static_assert(std::endian::native == std::endian::little);
    std::memcpy(out, &g, 4);
}

#if defined(__x86_64__)
// Blocks of 32 plain values -> 24 bytes while 32 input bytes remain and the
// 32-byte store stays inside the output's room; stops at the first block
// holding anything else, which the code below then takes byte by byte.
// A byte is a plain value when the classes of its low and high halves share
// no bit; its value is the byte plus the distance for its high half ('/' has
// its own); the four values of each group are then packed into three bytes.
__attribute__((target("avx2"))) void decode_blocks_avx2(const unsigned char* s, std::size_t n, std::size_t& i,
                                                        unsigned char* out, std::size_t& o, std::size_t room) {
    const __m256i low_class = _mm256_setr_epi8(0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A,
                                               0x1B, 0x1B, 0x1B, 0x1A, 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11,
                                               0x11, 0x11, 0x13, 0x1A, 0x1B, 0x1B, 0x1B, 0x1A);
    const __m256i high_class = _mm256_setr_epi8(0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10,
                                                0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08,
                                                0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10);
    const __m256i distance = _mm256_setr_epi8(0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0,  //
                                              0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i pack = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,  //
                                          2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    while (i + 32 <= n && o + 32 <= room) {
        __m256i text = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        __m256i high = _mm256_and_si256(_mm256_srli_epi32(text, 4), nibble);
        __m256i low = _mm256_and_si256(text, nibble);
        if (!_mm256_testz_si256(_mm256_shuffle_epi8(low_class, low), _mm256_shuffle_epi8(high_class, high))) return;
        __m256i slash = _mm256_cmpeq_epi8(text, _mm256_set1_epi8('/'));
        __m256i values = _mm256_add_epi8(text, _mm256_shuffle_epi8(distance, _mm256_add_epi8(slash, high)));
        __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
        __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, pack), join);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + o), bytes);
        i += 32;
        o += 24;
    }
}

bool have_avx2() {
    static const bool yes = __builtin_cpu_supports("avx2");
    return yes;
}
#endif

}  // namespace

std::optional<std::size_t> decode_base64_into(std::string_view in, unsigned char* out) {
    const auto* s = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t n = in.size();
    std::size_t i = 0, o = 0;
#if defined(__x86_64__)
    const bool wide = have_avx2();
    const std::size_t room = base64_decoded_capacity(n);
#endif
    // The accumulator and its count of pending bits: 0 -> 6 -> 4 -> 2 -> 0
    // over each group of four values.
    std::uint32_t acc = 0;
    unsigned pending = 0;
    for (;;) {
        if (pending == 0) {
#if defined(__x86_64__)
            if (wide) decode_blocks_avx2(s, n, i, out, o, room);
#endif
            // Whole groups of plain values, the common case: two groups per
            // round, then one. The fourth byte of each store is overwritten
            // by the next group or lies in the slack of the output's room.
            while (i + 8 <= n) {
                std::uint32_t a = group_at(s + i);
                std::uint32_t b = group_at(s + i + 4);
                if ((a | b) & kNotValue) break;
                put4(out + o, a);
                put4(out + o + 3, b);
                i += 8;
                o += 6;
            }
            while (i + 4 <= n) {
                std::uint32_t g = group_at(s + i);
                if (g & kNotValue) break;
                put4(out + o, g);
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

}  // namespace quennet
