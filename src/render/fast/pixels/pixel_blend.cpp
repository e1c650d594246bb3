// blend_color_run lays one colour over a run of pixels four at a time with
// the compiler's vector types: the 16 bytes of four pixels widen to sixteen
// 16-bit lanes, each is scaled by 255 - alpha with blend_over's own rounding,
// and narrowed back, so the result equals blend_over pixel by pixel.
// blend_pixels_over does the same with each front pixel's own alpha spread
// over its four lanes, and keeps the back pixel where the front one is fully
// transparent, as the scalar overlay passes it over (the
// pixel tests RenderPixels.FastPathMatchesPlainDrawing and
// RenderWaves.CachedPanelMatchesPlainDrawing hold it to the drawing library).

#include "render/fast/pixels/pixel_blend.hpp"

#include <cmath>
#include <cstring>

namespace tensimo {
namespace {

using PixelBytes = std::uint8_t __attribute__((vector_size(16)));
using PixelWords = std::uint16_t __attribute__((vector_size(32)));
using PixelLanes = std::uint32_t __attribute__((vector_size(16)));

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

void blend_pixels_over(std::uint8_t* out, const std::uint8_t* in, std::size_t n) {
    std::size_t x = 0;
    for (; x + sizeof(PixelBytes) <= n * sizeof(std::uint32_t); x += sizeof(PixelBytes)) {
        PixelBytes front, back;
        std::memcpy(&front, in + x, sizeof front);
        std::memcpy(&back, out + x, sizeof back);
        // Each pixel's alpha spread over its four bytes with shifts alone,
        // which every x86-64 processor has for whole vectors.
        PixelLanes alpha;
        std::memcpy(&alpha, &front, sizeof alpha);
        alpha >>= alpha_shift;
        alpha |= alpha << 8;
        alpha |= alpha << 16;
        PixelBytes alpha_bytes;
        std::memcpy(&alpha_bytes, &alpha, sizeof alpha_bytes);
        PixelWords w = __builtin_convertvector(back, PixelWords) *
                           (255 - __builtin_convertvector(alpha_bytes, PixelWords)) +
                       128;
        w = (w + (w >> 8)) >> 8;
        const PixelBytes blended = __builtin_convertvector(w, PixelBytes) + front;
        // All ones where the front pixel is fully transparent.
        const PixelLanes clear = alpha == 0;
        PixelLanes result, kept;
        std::memcpy(&result, &blended, sizeof result);
        std::memcpy(&kept, &back, sizeof kept);
        result = (kept & clear) | (result & ~clear);
        std::memcpy(out + x, &result, sizeof result);
    }
    for (; x < n * sizeof(std::uint32_t); x += sizeof(std::uint32_t)) {
        std::uint32_t front, back;
        std::memcpy(&front, in + x, sizeof front);
        std::memcpy(&back, out + x, sizeof back);
        if (front >> alpha_shift != 0)
            back = blend_over(front, back);
        std::memcpy(out + x, &back, sizeof back);
    }
}

}  // namespace tensimo
