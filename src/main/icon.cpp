#include "main/icon.hpp"

namespace quennet {

namespace {

using Pixels = std::array<std::uint8_t, kIconSize * kIconSize * 4>;

struct Rgb {
    int r, g, b;
};
constexpr Rgb kRed{214, 40, 40};
constexpr Rgb kCyan{0, 196, 224};

// Geometry in eighths of a pixel around the centre (16, 16): a ring between
// radius 12 and 15, and an upright diamond needle 10 long and 3 wide each way.
constexpr int kUnit = 8;
constexpr int kRingInner = 12 * kUnit, kRingOuter = 15 * kUnit;
constexpr int kNeedleHalfLength = 10 * kUnit, kNeedleHalfWidth = 3 * kUnit;

constexpr int abs_of(int v) { return v < 0 ? -v : v; }

// Four by four samples per pixel, for smooth edges.
constexpr Pixels draw_compass() {
    Pixels px{};
    const int centre = 16 * kUnit;
    for (std::uint32_t y = 0; y < kIconSize; ++y) {
        for (std::uint32_t x = 0; x < kIconSize; ++x) {
            int red = 0, cyan = 0;
            for (int sy = 0; sy < 4; ++sy) {
                for (int sx = 0; sx < 4; ++sx) {
                    int dx = static_cast<int>(x) * kUnit + 2 * sx + 1 - centre;
                    int dy = static_cast<int>(y) * kUnit + 2 * sy + 1 - centre;
                    int d2 = dx * dx + dy * dy;
                    bool needle = abs_of(dx) * kNeedleHalfLength + abs_of(dy) * kNeedleHalfWidth <=
                                  kNeedleHalfLength * kNeedleHalfWidth;
                    if (needle) {
                        (dy < 0 ? cyan : red) += 1;
                    } else if (d2 >= kRingInner * kRingInner && d2 <= kRingOuter * kRingOuter) {
                        red += 1;
                    }
                }
            }
            int covered = red + cyan;
            std::size_t at = (y * kIconSize + x) * 4;
            if (covered == 0) continue;
            px[at + 0] = static_cast<std::uint8_t>((kRed.r * red + kCyan.r * cyan) / covered);
            px[at + 1] = static_cast<std::uint8_t>((kRed.g * red + kCyan.g * cyan) / covered);
            px[at + 2] = static_cast<std::uint8_t>((kRed.b * red + kCyan.b * cyan) / covered);
            px[at + 3] = static_cast<std::uint8_t>((255 * covered + 8) / 16);
        }
    }
    return px;
}

constexpr Pixels kPixels = draw_compass();

constexpr std::uint8_t alpha_at(std::uint32_t x, std::uint32_t y) { return kPixels[(y * kIconSize + x) * 4 + 3]; }
static_assert(alpha_at(0, 0) == 0 && alpha_at(31, 31) == 0, "the corners are transparent");
static_assert(alpha_at(16, 2) == 255 && alpha_at(16, 10) == 255, "ring and needle are opaque");

}  // namespace

const Pixels& default_icon_pixels() { return kPixels; }

wvl::Icon default_window_icon() {
    return wvl::Icon{std::span<const std::uint8_t>(kPixels.data(), kPixels.size()), kIconSize, kIconSize};
}

}  // namespace quennet
