// A colour laid through a coverage map, pixel by pixel: each coverage becomes
// the 8-bit level coverage_level gives, and the colour scaled by it is blended
// source-over, premultiplied, with blend_over's rounding. Runs of empty
// pixels and of whole ones (the inside of a shape) are found four floats at a
// time; whole runs take one blend_color_run. The result is exact for the
// levels given; RenderWaves.CachedPanelMatchesPlainDrawing holds the panels it
// paints to the drawing library's own.

#include "render/fast/pixels/coverage.hpp"

#include <cstring>

#include "render/fast/pixels/pixel_blend.hpp"

namespace tensimo {
namespace {

using FourFloats = float __attribute__((vector_size(16)));
using FourMasks = std::int32_t __attribute__((vector_size(16)));

static_assert(sizeof(FourFloats) == 4 * sizeof(float) && sizeof(FourMasks) == sizeof(FourFloats));
static_assert(sizeof(std::uint64_t) == 2 * sizeof(float), "four floats are read as two 64-bit words");

// Four coverage values all zero (a negative zero just takes the pixel-by-pixel way).
bool four_empty(const float* values) {
    std::uint64_t low, high;
    std::memcpy(&low, values, 8);
    std::memcpy(&high, values + 2, 8);
    return (low | high) == 0;
}

bool four_whole(const float* values) {
    FourFloats v;
    std::memcpy(&v, values, 16);
    const FourMasks whole = v >= 1;
    return (whole[0] & whole[1] & whole[2] & whole[3]) != 0;
}

}  // namespace

void fill_coverage(Canvas& canvas, const Coverage& coverage, std::uint32_t color) {
    if (coverage.values.empty())
        return;
    int x0 = coverage.x, x1 = coverage.x + coverage.width, y0 = coverage.y, y1 = coverage.y + coverage.height;
    int stride = 0;
    std::uint32_t* pixels = canvas.direct_pixels(x0, x1, y0, y1, stride);
    if (!pixels)
        return;
    const std::uint32_t premultiplied = premultiplied_color(color);
    for (int y = y0; y < y1; ++y) {
        const float* cover = coverage.row(y - coverage.y) - coverage.x;
        std::uint32_t* out = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = x0; x < x1; ++x) {
            // Empty stretches go four at a time.
            while (x + 4 <= x1 && four_empty(cover + x))
                x += 4;
            if (x >= x1)
                break;
            const float c = cover[x];
            if (!(c > 0))
                continue;
            const std::uint32_t level = coverage_level(c);
            if (level == 255) {
                // Runs of whole pixels, the inside of filled areas, go four at a time.
                int end = x + 1;
                while (end + 4 <= x1 && four_whole(cover + end))
                    end += 4;
                while (end < x1 && cover[end] >= 1)
                    ++end;
                blend_color_run(out + x, end - x, premultiplied);
                x = end - 1;
            } else if (level != 0) {
                out[x] = blend_over(scale_pixel(premultiplied, level), out[x]);
            }
        }
    }
}

}  // namespace tensimo
