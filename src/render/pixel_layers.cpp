/*
 * Combines and converts whole pixel buffers in place, four bytes to a pixel with alpha in the
 * last. overlay_layer works on premultiplied pixels, so it has to run before to_straight_alpha,
 * which divides the alpha out again using a table of reciprocals.
 */
#include "render/pixel_layers.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace tensimo {
namespace {

// 255 / a in 16.16 fixed point for every alpha.
const std::array<std::uint32_t, 256>& reciprocals() {
    // Built once, on the first call. Entry 0 stays 0 and is not used, because fully transparent
    // pixels are skipped.
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t a = 1; a < 256; ++a)
            t[a] = (255u * 65536u + a / 2) / a;
        return t;
    }();
    return table;
}

}  // namespace

// Buffers of different sizes leave the background untouched. A row count outside the picture is
// clamped, so a negative one blends nothing and copies everything.
void overlay_layer(PixelBuffer& background, const PixelBuffer& foreground, int first_empty_row) {
    if (background.width != foreground.width || background.height != foreground.height)
        return;
    const std::size_t stride = static_cast<std::size_t>(background.stride());
    const int blended_rows = std::clamp(first_empty_row, 0, background.height);
    const std::size_t blended = stride * static_cast<std::size_t>(blended_rows);
    std::uint8_t* out = background.bytes.data();
    const std::uint8_t* in = foreground.bytes.data();
    for (std::size_t at = 0; at < blended; at += 4) {
        std::uint32_t front;
        std::memcpy(&front, in + at, 4);
        const std::uint32_t fa = front >> 24;
        if (fa == 0)
            continue;
        if (fa != 255) {
            std::uint32_t back;
            std::memcpy(&back, out + at, 4);
            front = blend_over(front, back);
        }
        std::memcpy(out + at, &front, 4);
    }
    // The remaining rows are copied, not blended, which replaces the background there. This equals
    // a blend only where those background rows are fully zero, so the caller must choose the row
    // accordingly.
    std::memcpy(out + blended, in + blended, background.bytes.size() - blended);
}

void to_straight_alpha(PixelBuffer& pixels) {
    const auto& reciprocal = reciprocals();
    std::uint8_t* p = pixels.bytes.data();
    const std::size_t size = pixels.bytes.size();
    // Panels are large areas of one colour: a pixel equal to the previous one
    // takes the previous result.
    std::uint32_t last_in = 0, last_out = 0;
    for (std::size_t at = 0; at < size; at += 4) {
        const std::uint32_t a = p[at + 3];
        if (a == 255 || a == 0)
            continue;
        std::uint32_t pixel;
        std::memcpy(&pixel, p + at, 4);
        // The initial last_in of 0 cannot match by accident, as a zero pixel has alpha 0 and was
        // skipped above.
        if (pixel == last_in) {
            std::memcpy(p + at, &last_out, 4);
            continue;
        }
        last_in = pixel;
        const std::uint32_t r = reciprocal[a];
        // With alpha 128 the reciprocal is 130560, so a byte of 64 becomes 128. The product fits
        // 32 bits even for byte 255 at alpha 1, and the minimum catches colour bytes larger than
        // their alpha.
        for (std::size_t c = 0; c < 3; ++c)
            p[at + c] =
                static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (p[at + c] * r + 32768) >> 16));
        std::memcpy(&last_out, p + at, 4);
    }
}

}  // namespace tensimo
