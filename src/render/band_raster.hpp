#pragma once

#include <limits>
#include <span>
#include <vector>

#include "platform/canvas.hpp"

namespace tensimo {

// A shape whose every vertical cross-section is one interval: the band between
// an upper and a lower edge, sampled at evenly spaced abscissas and straight
// between samples. Samples without any part of the shape are empty.
struct Band {
    float first_x = 0;  // abscissa of sample 0, the left edge of a pixel column
    float step = 1;     // distance between samples; a whole fraction of a pixel
    std::vector<float> top;
    std::vector<float> bottom;  // below top; equal to it where the sample is empty

    void clear() {
        top.clear();
        bottom.clear();
    }
};

// The stroke of a polyline whose x never decreases (a time trace, a wave) with
// round joins and flat ends, sampled `per_pixel` times per pixel column
// between the columns left and right (exclusive). Non-finite points are skipped.
void stroke_band(std::span<const PointF> points, float width, int per_pixel, int left, int right, Band& band);

// The region below such a polyline down to `bottom`, between the columns left and right.
void fill_below_band(std::span<const PointF> points, float bottom, int per_pixel, int left, int right,
                     Band& band);

// Columns [left, right) of a stroke sampled one way: finely where it is steep.
struct Stretch {
    int left = 0;
    int right = 0;
    bool steep = false;
};

// The rows a band reaches, clamped to [top, bottom); empty when first >= last.
// Only the pieces of the columns [first_column, last_column) count.
struct RowRange {
    int first = 0;
    int last = 0;
};
RowRange band_rows(const Band& band, int top, int bottom, int first_column = std::numeric_limits<int>::min(),
                   int last_column = std::numeric_limits<int>::max());

// The rows, clamped to [top, bottom), that every sample of the band covers
// whole (only those of the columns [first_column, last_column) count); empty
// when a sample is empty.
RowRange whole_rows(const Band& band, int top, int bottom, int first_column = std::numeric_limits<int>::min(),
                    int last_column = std::numeric_limits<int>::max());

// Adds the exact area of the band inside every pixel of the coverage's rectangle.
void add_band(const Band& band, Coverage& coverage);

// Paints the bands, added up where they meet, over the columns [left, right)
// and rows `rows`, through the mask where given. A curve crosses many rows but
// few within a block of columns: each block's coverage (in `scratch`) is only
// as tall as the bands there. Below a lone band's edge within a block, where
// it is whole, the mask's own shape is painted without any coverage.
void fill_bands(Canvas& canvas, std::span<const Band> bands, int left, int right, RowRange rows,
                std::uint32_t color, Coverage& scratch, const Coverage* mask = nullptr);

}  // namespace tensimo
