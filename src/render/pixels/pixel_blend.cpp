// blend_color_run lays one colour over a run of pixels four at a time with
// the compiler's vector types: the 16 bytes of four pixels widen to sixteen
// 16-bit lanes, each is scaled by 255 - alpha with blend_over's own rounding,
// and narrowed back, so the result equals blend_over pixel by pixel (the
// pixel tests RenderPixels.FastPathMatchesPlainDrawing and
// RenderWaves.CachedPanelMatchesPlainDrawing hold it to the drawing library).

#include "render/pixels/pixel_blend.hpp"

#include <cmath>
#include <cstring>

namespace tensimo {
namespace {

using PixelBytes = std::uint8_t __attribute__((vector_size(16)));
using PixelWords = std::uint16_t __attribute__((vector_size(32)));

// Four pixels, one 16-bit lane per byte so that a byte times 255 fits.
constexpr int pixels_per_step = 4;
static_assert(sizeof(PixelBytes) == pixels_per_step * sizeof(std::uint32_t));
static_assert(sizeof(PixelWords) == 2 * sizeof(PixelBytes));

}  // namespace

std::uint32_t premultiplied_color(std::uint32_t color) {
    const std::uint32_t a = color >> alpha_shift;
    std::uint32_t premultiplied = a << alpha_shift;
    for (int shift = blue_shift; shift < alpha_shift; shift += 8)
        premultiplied |= static_cast<std::uint32_t>(std::lround(((color >> shift) & 0xFF) * a / 255.0))
                         << shift;
    return premultiplied;
}

void blend_color_run(std::uint32_t* out, int n, std::uint32_t premultiplied) {
    const std::uint32_t a = premultiplied >> alpha_shift;
    if (a == 255) {
        std::fill_n(out, n, premultiplied);
        return;
    }
    const auto remaining = static_cast<std::uint16_t>(255 - a);
    PixelBytes color;
    for (int i = 0; i < pixels_per_step; ++i)
        std::memcpy(reinterpret_cast<std::uint8_t*>(&color) + i * sizeof(std::uint32_t), &premultiplied,
                    sizeof(std::uint32_t));
    int x = 0;
    for (; x + pixels_per_step <= n; x += pixels_per_step) {
        PixelBytes bytes;
        std::memcpy(&bytes, out + x, sizeof bytes);
        PixelWords w = __builtin_convertvector(bytes, PixelWords) * remaining + 128;
        w = (w + (w >> 8)) >> 8;
        bytes = __builtin_convertvector(w, PixelBytes) + color;
        std::memcpy(out + x, &bytes, sizeof bytes);
    }
    for (; x < n; ++x)
        out[x] = blend_over(premultiplied, out[x]);
}

}  // namespace tensimo
