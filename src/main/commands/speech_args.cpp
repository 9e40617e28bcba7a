#include "main/commands/speech_args.hpp"

#include <cfloat>
#include <cmath>
#include <cstdint>

namespace {

// Decodes one scalar of well-formed UTF-8 at `i` and moves past it; the
// layer hands over valid UTF-8 only, so malformed input just moves on.
char32_t next_scalar(std::string_view s, std::size_t& i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    std::size_t j = i + 1;
    for (int k = 1; k < len && j < s.size(); ++k, ++j) cp = (cp << 6) | (static_cast<unsigned char>(s[j]) & 0x3F);
    i = j;
    return cp;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

}  // namespace

std::string_view cut_utterance(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Every byte that is not a continuation byte starts a scalar.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (count == max_utterance_scalars) return text.substr(0, i);
            ++count;
        }
    }
    return text;
}

bool is_blank(std::string_view text) {
    for (std::size_t i = 0; i < text.size();)
        if (!is_white_space(next_scalar(text, i))) return false;
    return true;
}

float speech_rate(std::optional<double> rate) {
    if (!rate) return 1.0f;
    double d = *rate;
    if (d > FLT_MAX) return INFINITY;
    if (d < -FLT_MAX) return -INFINITY;
    return static_cast<float>(d);
}

int rate_option(float rate) {
    float r = std::fmax(rate, 0.1f);
    r = std::fmin(r, 2.0f);
    float x = (r - 1.0f) * 100.0f;
    return static_cast<int>(std::roundf(x));
}

std::string_view language_option(std::string_view lang) {
    return lang.substr(0, lang.find_first_of("-_"));
}
