#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/canvas.hpp"

namespace tensimo {

// How much of each pixel of a rectangle of the canvas a shape covers, 0 to 1
// (larger values count as 1), rows top to bottom.
struct Coverage {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::vector<float> values;

    // Keeps the storage, so a coverage reused frame after frame does not allocate.
    void reset(int left, int top, int w, int h) {
        x = left;
        y = top;
        width = std::max(0, w);
        height = std::max(0, h);
        values.assign(static_cast<std::size_t>(width) * height, 0.0f);
    }
    float* row(int r) { return values.data() + static_cast<std::size_t>(r) * width; }
    const float* row(int r) const { return values.data() + static_cast<std::size_t>(r) * width; }
};

// Paints the straight-alpha 0xAARRGGBB colour through the coverage onto the
// canvas's own pixels, the way a filled shape is anti-aliased; no clip applies.
void fill_coverage(Canvas& canvas, const Coverage& coverage, std::uint32_t color);

}  // namespace tensimo
