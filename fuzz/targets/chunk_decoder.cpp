// The base64 decoder of installer pieces (pelko_update_chunk's `data`).
//
// Properties:
// - a piece is refused exactly when a byte before the first "=" is neither an
//   alphabet value nor tab, line feed, carriage return or space;
// - otherwise the output has floor(n * 6 / 8) bytes for the n alphabet values
//   before "=", and they are the values' bits in order (leftovers dropped);
// - the decoder never writes past base64_decoded_capacity() (the buffer here
//   has exactly that size, so AddressSanitizer sees any overrun);
// - both entry points agree.
#include <memory>
#include <vector>

#include "fuzz_check.hpp"
#include "common/base64_decode.hpp"

using quennet::base64_decoded_capacity;
using quennet::decode_base64;
using quennet::decode_base64_into;

namespace {

int value_of(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Straight bit-queue decoding; none for a bad byte.
std::optional<std::string> reference_decode(std::string_view in, std::size_t& values) {
    std::string out;
    std::uint32_t bits = 0;
    int count = 0;
    values = 0;
    for (unsigned char c : in) {
        if (c == '=') break;
        if (c == '\t' || c == '\n' || c == '\r' || c == ' ') continue;
        const int v = value_of(c);
        if (v < 0) return std::nullopt;
        ++values;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xFF);
            bits &= (1u << count) - 1;
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in = fuzz::as_text(data, size);
    const std::size_t capacity = base64_decoded_capacity(size);
    auto buffer = std::make_unique<unsigned char[]>(capacity);
    const auto n = decode_base64_into(in, buffer.get());

    std::size_t values = 0;
    const auto want = reference_decode(in, values);
    FUZZ_CHECK(n.has_value() == want.has_value(),
               std::string(n ? "accepted" : "refused") + " a piece that is " + (want ? "good: " : "bad: ") +
                   fuzz::show(in));
    if (n) {
        FUZZ_CHECK(*n == values * 6 / 8, std::to_string(*n) + " bytes for " + std::to_string(values) + " values");
        FUZZ_CHECK(*n <= capacity, std::to_string(*n));
        FUZZ_CHECK(std::string_view(reinterpret_cast<const char*>(buffer.get()), *n) == *want,
                   "decoded " + fuzz::show(std::string_view(reinterpret_cast<const char*>(buffer.get()), *n)) +
                       ", want " + fuzz::show(*want));
    }
    const auto s = decode_base64(in);
    FUZZ_CHECK(s.has_value() == n.has_value() && (!s || *s == *want), fuzz::show(in));
    return 0;
}
