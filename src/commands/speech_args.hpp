// How a page's speech request maps onto the options of the speech tool.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quennet {

// The longest utterance, in Unicode scalar values.
inline constexpr std::size_t kMaxUtteranceScalars = 400;

// The first 400 scalar values of `text` (UTF-8), all of it when shorter.
std::string_view cut_utterance(std::string_view text);

// True when `text` holds nothing but Unicode white space.
bool is_blank(std::string_view text);

// The page's rate as the 32-bit float the mapping works in: 1.0 when none,
// infinities beyond the float range.
float speech_rate(std::optional<double> rate);

// The tool's "-r" value: (clamp(rate, 0.1, 2.0) - 1) * 100 in single
// precision, rounded half away from zero; -90 .. 100.
int rate_option(float rate);

// The tool's "-l" value: `lang` up to its first "-" or "_".
std::string_view language_option(std::string_view lang);

}  // namespace quennet
