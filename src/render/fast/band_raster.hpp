#pragma once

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

// Columns [left, right) of a stroke sampled one way: finely where it is steep.
struct Stretch {
    int left = 0;
    int right = 0;
    int samples_per_pixel = 1;
};

// The rows a band reaches, clamped to [top, bottom); empty when first >= last.
struct RowRange {
    int first = 0;
    int last = 0;
};
RowRange band_rows(const Band& band, int top, int bottom);

// Working storage of the column painting, kept so that frames do not allocate it.
struct ColumnScratch {
    std::vector<float> count;    // per row: edges that the rows above it lie wholly above
    std::vector<float> partial;  // per row: the parts of edges crossing it
    std::vector<float> cover;    // the result: per row reached, from the first
};

// The exact area of the bands, added up where they meet, inside the pixels of
// column x within `rows`: scratch.cover[row - reached.first] for the rows it reached.
RowRange column_cover(std::span<const Band> bands, int x, RowRange rows, ColumnScratch& scratch);

// Paints the bands, added up where they meet, over the columns [left, right)
// and rows `rows`, one pixel column at a time: a trace crosses many rows but
// few within any column.
void paint_bands(Canvas& canvas, std::span<const Band> bands, int left, int right, RowRange rows,
                 std::uint32_t color, ColumnScratch& scratch);

}  // namespace tensimo
