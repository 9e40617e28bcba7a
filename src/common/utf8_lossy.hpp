// Text for the page from bytes that may not be UTF-8 (file-system paths).
#pragma once

#include <string>
#include <string_view>

namespace quennet {

// `bytes` with every maximal ill-formed subsequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace quennet
