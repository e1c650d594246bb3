// The canvas operations that are made of the others, the same whichever
// library draws.

#include <algorithm>
#include <cstring>

#include "platform/canvas.hpp"

namespace tensimo {

// Ellipses and lines become paths for fill_path and stroke_path, while pixel copies bypass the
// drawing library: direct_pixels flushes earlier drawing and trims the target rectangle, then rows
// are overwritten in memory, unblended and regardless of pushed clips.
void Canvas::fill_ellipse(RectF box, std::uint32_t color) {
    Path path;
    path.arc(box, 0, 360);
    path.close();
    fill_path(path, Paint::solid(color));
}

void Canvas::stroke_line(PointF from, PointF to, float width, std::uint32_t color) {
    Path path;
    path.move_to(from);
    path.line_to(to);
    stroke_path(path, width, color);
}

void Canvas::copy_pixels(const PixelBuffer& image, int x, int y) { copy_rows(image, 0, image.height, x, y); }

namespace {

// Lays rows [first, last) of a picture placed at (x, y), its row r taken from
// row source_row(r) of `image`.
template <typename SourceRow>
void copy_mapped_rows(Canvas& canvas, const PixelBuffer& image, int height, int first, int last, int x, int y,
                      SourceRow source_row) {
    first = std::clamp(first, 0, height);
    // Bounded below by first, a reversed range becomes empty, for which direct_pixels returns
    // null.
    last = std::clamp(last, first, height);
    int x0 = x, x1 = x + image.width, y0 = y + first, y1 = y + last, stride = 0;
    std::uint32_t* pixels = canvas.direct_pixels(x0, x1, y0, y1, stride);
    if (!pixels)
        return;
    const auto row_bytes = static_cast<std::size_t>(x1 - x0) * 4;
    for (int row = y0; row < y1; ++row) {
        // With x = -3 and width 10 on a wide enough canvas, x0 is trimmed to 0, so copying starts
        // at source column 3 and takes 7 pixels.
        const std::size_t from =
            (static_cast<std::size_t>(source_row(row - y)) * static_cast<std::size_t>(image.width) +
             static_cast<std::size_t>(x0 - x)) *
            4;
        // pixels points at the canvas's top-left, not the trimmed corner, hence both offsets.
        std::memcpy(pixels + static_cast<std::ptrdiff_t>(row) * stride + x0, image.bytes.data() + from,
                    row_bytes);
    }
}

}  // namespace

void Canvas::copy_rows(const PixelBuffer& image, int first, int last, int x, int y) {
    copy_mapped_rows(*this, image, image.height, first, last, x, y, [](int row) { return row; });
}

void Canvas::copy_rows(const DistinctRows& image, int first, int last, int x, int y) {
    // Height comes from row_of, as picture rows may share a stored row; its entries must be valid
    // rows of image.rows.
    copy_mapped_rows(*this, image.rows, static_cast<int>(image.row_of.size()), first, last, x, y,
                     [&](int row) { return image.row_of[static_cast<std::size_t>(row)]; });
}

}  // namespace tensimo
