// The page's control of its own window.
#pragma once

#include <optional>

#include "wvl/app.hpp"

struct InnerSize {
    double width;
    double height;
};

// The size of op "size": 1280 x 800 by default, held within 320..7680 by
// 240..4320 logical pixels, not rounded.
InnerSize window_ctl_size(std::optional<double> width, std::optional<double> height);

// Asynchronous: runs on a run-time worker and answers the call itself.
void pelko_window_ctl(wvl::CommandCall& call);
