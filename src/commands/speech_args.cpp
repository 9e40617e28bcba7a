#include "commands/speech_args.hpp"

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "common/text_util.hpp"

namespace quennet {

std::string_view cut_utterance(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Every byte that is not a continuation byte starts a scalar.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            if (count == kMaxUtteranceScalars) return text.substr(0, i);
            ++count;
        }
    }
    return text;
}

bool is_blank(std::string_view text) { return quennet::trim_unicode_space(text).empty(); }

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

}  // namespace quennet
