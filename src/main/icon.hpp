// The default window icon: a compass, 32 x 32 RGBA.
#pragma once

#include <array>
#include <cstdint>

#include "wvl/context.hpp"

namespace quennet {

inline constexpr std::uint32_t kIconSize = 32;

// The pixels, rows top to bottom, drawn at compile time.
const std::array<std::uint8_t, kIconSize * kIconSize * 4>& default_icon_pixels();

// The icon, referencing the pixels in place.
wvl::Icon default_window_icon();

}  // namespace quennet
