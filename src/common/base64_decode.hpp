// The base64 decoder of installer pieces.
//
// "A"-"Z", "a"-"z", "0"-"9", "+", "/" carry six bits each; tab, line feed,
// carriage return and space are skipped anywhere; "=" ends the data (it and
// everything after it are ignored); any other byte makes the piece bad.
// Bits left over at the end are dropped unchecked, so a last group of 2 or 3
// characters gives 1 or 2 bytes, and a lone character nothing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quennet {

// Room that always suffices for the decoded bytes of `encoded_size` bytes.
constexpr std::size_t base64_decoded_capacity(std::size_t encoded_size) {
    return encoded_size / 4 * 3 + 3;
}

// Decodes into `out`, which holds at least base64_decoded_capacity(in.size())
// bytes. Gives the number of bytes written, or none for a bad piece.
std::optional<std::size_t> decode_base64_into(std::string_view in, unsigned char* out);

// The same, into a new string.
std::optional<std::string> decode_base64(std::string_view in);

}  // namespace quennet
