#pragma once

// Premultiplied pixel arithmetic shared by the hand-written painters.
//
// A pixel is one std::uint32_t read from the canvas's bytes blue, green, red,
// alpha: on a little-endian machine that is 0xAARRGGBB. A channel times an
// 8-bit factor / 255 is rounded to nearest, as ((x + 128) + ((x + 128) >> 8)) >> 8
// with x the product, the rounding of the drawing library's own blending; the
// painters differ from the library in the coverage they compute, not in how a
// colour is laid down through it.

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "platform/canvas.hpp"

namespace tensimo {

static_assert(std::endian::native == std::endian::little,
              "pixels are read as 0xAARRGGBB from blue, green, red, alpha bytes");
static_assert(sizeof(std::uint32_t) == PixelBuffer::bytes_per_pixel, "one packed word per pixel");

// Where each channel of a packed pixel lies.
inline constexpr int blue_shift = 0;
inline constexpr int green_shift = 8;
inline constexpr int red_shift = 16;
inline constexpr int alpha_shift = 24;

// A pixel that draws something when laid over: any byte set. Premultiplied, an
// alpha of zero with colour left over still adds light, so all four count.
constexpr bool inked(std::uint32_t pixel) { return pixel != 0; }

// Row y of a tightly packed buffer as packed pixels.
inline const std::uint32_t* pixel_row(const PixelBuffer& pixels, int y) {
    return reinterpret_cast<const std::uint32_t*>(pixels.bytes.data()) +
           static_cast<std::ptrdiff_t>(y) * pixels.width;
}

// Each byte of a pixel times a / 255, rounded, two channels per multiplication:
// blue and red (the mask 0x00FF00FF), then green and alpha shifted down to the
// same places. A channel times a stays below 2^16, so the lanes never meet.
constexpr std::uint32_t scale_pixel(std::uint32_t pixel, std::uint32_t a) {
    std::uint32_t rb = (pixel & 0x00FF00FFu) * a + 0x00800080u;
    rb = (((rb >> 8) & 0x00FF00FFu) + rb) >> 8 & 0x00FF00FFu;
    std::uint32_t ag = ((pixel >> 8) & 0x00FF00FFu) * a + 0x00800080u;
    ag = (((ag >> 8) & 0x00FF00FFu) + ag) & 0xFF00FF00u;
    return rb | ag;
}

static_assert(scale_pixel(0xFFFFFFFFu, 255) == 0xFFFFFFFFu);
static_assert(scale_pixel(0xFFFFFFFFu, 128) == 0x80808080u);
static_assert(scale_pixel(0x80FF4001u, 0) == 0);

// A premultiplied pixel drawn source-over a premultiplied pixel.
constexpr std::uint32_t blend_over(std::uint32_t front, std::uint32_t back) {
    const std::uint32_t fa = front >> alpha_shift;
    if (fa == 255)
        return front;
    // Premultiplied source-over cannot carry past 255 in any channel.
    return front + scale_pixel(back, 255 - fa);
}

static_assert(blend_over(0x80400000u, 0xFF0000FFu) == 0xFF40007Fu);

// A straight-alpha 0xAARRGGBB colour premultiplied the way the canvas paints a
// solid colour: each channel times alpha / 255, rounded to nearest.
std::uint32_t premultiplied_color(std::uint32_t color);

// How strongly a coverage (0 to 1; more counts as 1) lays a colour down: the
// 8-bit level that the canvas's anti-aliasing uses.
inline std::uint32_t coverage_level(float c) {
    return static_cast<std::uint32_t>(std::min(c, 1.0f) * 255.0f + 0.5f);
}

// A premultiplied colour drawn source-over each of n premultiplied pixels, as
// blend_over draws it, several pixels at a time.
void blend_color_run(std::uint32_t* pixels, int n, std::uint32_t premultiplied);

// Each of n premultiplied pixels (bytes in memory order) drawn source-over the
// one in `out`, as blend_over draws it, where its alpha is not zero.
void blend_pixels_over(std::uint8_t* out, const std::uint8_t* in, std::size_t n);

}  // namespace tensimo
