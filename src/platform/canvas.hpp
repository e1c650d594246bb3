#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/page_memory.hpp"

namespace tensimo {

// Pixels of one picture: 4 bytes per pixel in memory order blue, green, red,
// alpha, rows packed (stride = 4 × width). Whether the colours are premultiplied
// depends on who filled it: a Canvas always works premultiplied.
struct PixelBuffer {
    static constexpr int bytes_per_pixel = 4;

    int width = 0;
    int height = 0;
    std::vector<std::uint8_t, PageBackedAllocator<std::uint8_t>> bytes;

    PixelBuffer() = default;
    PixelBuffer(int w, int h)
        : width(w), height(h), bytes(static_cast<std::size_t>(w) * h * bytes_per_pixel, 0) {}
    int stride() const { return width * bytes_per_pixel; }
};

// A picture kept as its distinct rows: row r of it is row row_of[r] of `rows`.
// A picture whose rows repeat (a panel between its grid lines and labels)
// takes the memory of the rows that differ only.
struct DistinctRows {
    PixelBuffer rows;
    std::vector<int> row_of;
};

struct PointF {
    float x = 0;
    float y = 0;
};

struct RectF {
    float x = 0;
    float y = 0;
    float w = 0;
    float h = 0;

    bool operator==(const RectF&) const = default;
};

// An outline of straight lines, cubic Béziers and elliptic arcs.
struct Path {
    enum class Kind { move, line, curve, arc, close };
    struct Step {
        Kind kind;
        float v[6];
    };
    std::vector<Step> steps;

    void move_to(PointF p) { steps.push_back({Kind::move, {p.x, p.y, 0, 0, 0, 0}}); }
    void line_to(PointF p) { steps.push_back({Kind::line, {p.x, p.y, 0, 0, 0, 0}}); }
    void curve_to(PointF c1, PointF c2, PointF end) {
        steps.push_back({Kind::curve, {c1.x, c1.y, c2.x, c2.y, end.x, end.y}});
    }
    // Arc of the ellipse inscribed in box, angles in degrees clockwise from +x (y down).
    void arc(RectF box, float start_degrees, float sweep_degrees) {
        steps.push_back({Kind::arc, {box.x, box.y, box.w, box.h, start_degrees, sweep_degrees}});
    }
    void close() { steps.push_back({Kind::close, {0, 0, 0, 0, 0, 0}}); }
    // The rectangle's outline, clockwise from its top-left corner, closed.
    void rectangle(RectF r) {
        move_to({r.x, r.y});
        line_to({r.x + r.w, r.y});
        line_to({r.x + r.w, r.y + r.h});
        line_to({r.x, r.y + r.h});
        close();
    }
};

// A solid colour, or a linear gradient across a rectangle from its top-left
// corner (from) to its bottom-right corner (to), with lines of equal colour
// parallel to the other diagonal. Colours are 0xAARRGGBB with straight alpha.
struct Paint {
    std::uint32_t from = 0;
    std::uint32_t to = 0;
    bool gradient = false;
    RectF box;

    static Paint solid(std::uint32_t color) { return {color, color, false, {}}; }
    static Paint diagonal(RectF over, std::uint32_t top_left, std::uint32_t bottom_right) {
        return {top_left, bottom_right, true, over};
    }
};

// The whole pixels [left, right) × [top, bottom); everything by default.
struct PixelRect {
    int left = std::numeric_limits<int>::min();
    int top = std::numeric_limits<int>::min();
    int right = std::numeric_limits<int>::max();
    int bottom = std::numeric_limits<int>::max();
};

struct FontChoice {
    std::string face;
    float size = 12;  // em size in pixels
    bool bold = false;
    bool italic = false;

    bool operator==(const FontChoice&) const = default;
};

// Anti-aliased drawing onto a premultiplied PixelBuffer that outlives the canvas.
// Operations that the library refuses leave that element out.
class Canvas {
public:
    explicit Canvas(PixelBuffer& target);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    bool ok() const { return state_ != nullptr; }
    int width() const { return width_; }
    int height() const { return height_; }

    void fill_path(const Path& path, const Paint& paint);
    void fill_rect(RectF rect, const Paint& paint);
    void fill_ellipse(RectF box, std::uint32_t color);
    // Round joins and flat ends.
    void stroke_path(const Path& path, float width, std::uint32_t color);
    void stroke_line(PointF from, PointF to, float width, std::uint32_t color);
    void stroke_rect(RectF rect, float width, std::uint32_t color);

    // Saves the state and narrows the clip to the inside of the path.
    void push_clip(const Path& path);
    void push_clip(RectF rect);
    void pop_clip();

    // Composites a premultiplied buffer over the canvas with its top-left corner at (x, y).
    void draw_pixels(const PixelBuffer& image, int x, int y);

    // Lays a premultiplied buffer down as it is, replacing what lies there (no
    // clip applies): for pixels where nothing was drawn yet, it is the same as
    // draw_pixels without the blending.
    void copy_pixels(const PixelBuffer& image, int x, int y);
    // The same for the buffer's rows [first, last) only, the buffer still placed at (x, y).
    void copy_rows(const PixelBuffer& image, int first, int last, int x, int y);
    void copy_rows(const DistinctRows& image, int first, int last, int x, int y);

    // One line of text from the box's top-left corner, cut with an ellipsis at
    // the box's width and clipped to the box.
    void draw_text_line(const FontChoice& font, std::string_view text, RectF box, std::uint32_t color);
    // The text's measure_text_line width; when the line fits the box uncut,
    // it is drawn as draw_text_line draws it, from the same layout, and
    // `drawn` tells so.
    float draw_uncut_text_line(const FontChoice& font, std::string_view text, RectF box, std::uint32_t color,
                               bool& drawn);

    // The canvas's own pixels, premultiplied, for painters that write them
    // directly: the rectangle [x0, x1) × [y0, y1) is clipped to the canvas
    // (no clip path applies) and marked as changed; nullptr when nothing of it
    // is inside. Rows are stride_pixels apart.
    std::uint32_t* direct_pixels(int& x0, int& x1, int& y0, int& y1, int& stride_pixels);

private:
    struct State;
    State* state_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

// Width of the text laid out on one line without any limit, in pixels.
float measure_text_line(const FontChoice& font, std::string_view text);

// Writes straight-alpha pixels to a PNG file; false when it cannot.
bool save_png(const PixelBuffer& straight, const std::string& path);

// The family that draws a face: the face itself when installed, else "Segoe UI",
// else the system's sans-serif face.
std::string resolve_font_family(std::string_view face);

}  // namespace tensimo
