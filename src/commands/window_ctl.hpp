// The page's control of its own window.
#pragma once

#include <optional>

#include "wvl/app.hpp"

namespace quennet {

struct InnerSize {
    double width;
    double height;
};

// `width` x `height` in logical pixels, 1280 x 800 where not given, each
// held between `minimum` and 7680 x 4320 (first the lower limit, then the
// upper one), not rounded.
InnerSize clamped_inner_size(std::optional<double> width, std::optional<double> height, InnerSize minimum);

// The size of op "size": 1280 x 800 by default, held within 320..7680 by
// 240..4320 logical pixels, not rounded.
InnerSize window_ctl_size(std::optional<double> width, std::optional<double> height);

// Asynchronous: runs on a run-time worker and answers the call itself.
void pelko_window_ctl(wvl::CommandCall& call);

}  // namespace quennet
