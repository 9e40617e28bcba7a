// Percent-encoding of URL components (internal to the parser).
#pragma once

#include <string>
#include <string_view>

namespace weburl::detail {

enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

// The value of a hexadecimal digit; -1 for any other character.
int hex_value(char c);

bool in_encode_set(unsigned char byte, EncodeSet set);
// Appends `bytes` to `out`, each byte of the set written as "%XX".
void percent_encode_into(std::string& out, std::string_view bytes, EncodeSet set);
// Decodes every "%XX" with two hexadecimal digits; other bytes stay as they are.
std::string percent_decode(std::string_view text);

}  // namespace weburl::detail
