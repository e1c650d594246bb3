// The canvas is a cairo image surface over the PixelBuffer's own bytes, with
// pango for text: the reference painter, whose picture the fast painter in
// render/ is held to. CAIRO_FORMAT_ARGB32 is a native-endian 0xAARRGGBB word,
// the buffer's blue, green, red, alpha bytes on a little-endian machine. One
// adjustment to cairo: translucent solid colours are nudged (solid_channel) so
// that they premultiply to c × a / 255 rounded to nearest, the colour the fast
// painter lays down too; RenderPixels.GraphPanelFollowsPlotOpacity checks such
// a colour's way back to straight alpha. An image drawn unclipped over pixels
// that are all transparent black is copied rather than composited: source-over
// onto nothing is the source.

#include "platform/canvas.hpp"
#include "platform/font_family_choice.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <set>
#include <unordered_map>

#include <cairo.h>
#include <pango/pangocairo.h>

namespace tensimo {
namespace {

static_assert(std::endian::native == std::endian::little, "cairo's ARGB32 words are the buffer's BGRA bytes");

// Families installed when first asked; fonts added while the host runs are seen after a restart.
const std::set<std::string>& installed_families() {
    static std::once_flag once;
    static std::set<std::string> names;
    std::call_once(once, [] {
        PangoFontFamily** families = nullptr;
        int count = 0;
        pango_font_map_list_families(pango_cairo_font_map_get_default(), &families, &count);
        for (int i = 0; i < count; ++i)
            names.insert(lower_family_name(pango_font_family_get_name(families[i])));
        g_free(families);
    });
    return names;
}

// cairo premultiplies a solid colour in 16 bits and then drops the low byte; the
// channels are nudged so that the dropped byte rounds instead, which keeps solid
// colours exact after the frame is turned back into straight alpha.
double solid_channel(std::uint32_t value, std::uint32_t alpha) {
    const double premultiplied = std::round(value * alpha / 255.0);
    return std::min(1.0, (premultiplied * 256 + 128) / (65535.0 * alpha / 255.0));
}

void set_color(cairo_t* cr, std::uint32_t argb) {
    const std::uint32_t a = argb >> 24;
    if (a == 0 || a == 255) {
        cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                              (argb & 0xFF) / 255.0, a / 255.0);
        return;
    }
    cairo_set_source_rgba(cr, solid_channel((argb >> 16) & 0xFF, a), solid_channel((argb >> 8) & 0xFF, a),
                          solid_channel(argb & 0xFF, a), a / 255.0);
}

void add_color_stop(cairo_pattern_t* pattern, double offset, std::uint32_t argb) {
    cairo_pattern_add_color_stop_rgba(pattern, offset, ((argb >> 16) & 0xFF) / 255.0,
                                      ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                                      (argb >> 24) / 255.0);
}

void build_path(cairo_t* cr, const Path& path) {
    cairo_new_path(cr);
    constexpr double radians = std::numbers::pi / 180.0;
    for (const Path::Step& s : path.steps) {
        switch (s.kind) {
            case Path::Kind::move:
                cairo_move_to(cr, s.v[0], s.v[1]);
                break;
            case Path::Kind::line:
                cairo_line_to(cr, s.v[0], s.v[1]);
                break;
            case Path::Kind::curve:
                cairo_curve_to(cr, s.v[0], s.v[1], s.v[2], s.v[3], s.v[4], s.v[5]);
                break;
            case Path::Kind::arc: {
                const double rx = s.v[2] / 2.0, ry = s.v[3] / 2.0;
                if (rx <= 0 || ry <= 0)
                    break;
                const double a1 = s.v[4] * radians, a2 = (s.v[4] + s.v[5]) * radians;
                cairo_save(cr);
                cairo_translate(cr, s.v[0] + rx, s.v[1] + ry);
                cairo_scale(cr, rx, ry);
                if (s.v[5] >= 0)
                    cairo_arc(cr, 0, 0, 1, a1, a2);
                else
                    cairo_arc_negative(cr, 0, 0, 1, a1, a2);
                cairo_restore(cr);
                break;
            }
            case Path::Kind::close:
                cairo_close_path(cr);
                break;
        }
    }
}

// Sets the paint as the source; the returned pattern (if any) is released by the caller.
cairo_pattern_t* apply_paint(cairo_t* cr, const Paint& paint) {
    if (!paint.gradient) {
        set_color(cr, paint.from);
        return nullptr;
    }
    // The gradient runs perpendicular to the rectangle's other diagonal, so the
    // top-right and bottom-left corners share the middle colour.
    const double w = paint.box.w, h = paint.box.h;
    const double d2 = w * w + h * h;
    const double ex = d2 > 0 ? 2 * w * h * h / d2 : 0;
    const double ey = d2 > 0 ? 2 * w * w * h / d2 : 0;
    cairo_pattern_t* pattern =
        cairo_pattern_create_linear(paint.box.x, paint.box.y, paint.box.x + ex, paint.box.y + ey);
    add_color_stop(pattern, 0, paint.from);
    add_color_stop(pattern, 1, paint.to);
    cairo_set_source(cr, pattern);
    return pattern;
}

void fill_current_path(cairo_t* cr, const Paint& paint) {
    cairo_pattern_t* pattern = apply_paint(cr, paint);
    cairo_fill(cr);
    if (pattern)
        cairo_pattern_destroy(pattern);
}

PangoFontDescription* font_description(const FontChoice& font) {
    PangoFontDescription* description = pango_font_description_new();
    const std::string family = resolve_font_family(font.face);
    pango_font_description_set_family(description, family.c_str());
    pango_font_description_set_absolute_size(description, font.size * PANGO_SCALE);
    pango_font_description_set_weight(description, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(description, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    return description;
}

cairo_font_options_t* text_options() {
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_ON);
    return options;
}

// An object one thread made for itself and drops when it ends.
template <typename T>
struct ThreadOwned {
    T* object = nullptr;
    ~ThreadOwned() {
        if (object)
            g_object_unref(object);
    }
};

// One text context per thread: pango contexts are not shared between threads.
PangoContext* thread_text_context() {
    thread_local ThreadOwned<PangoContext> holder;
    if (!holder.object) {
        holder.object = pango_font_map_create_context(pango_cairo_font_map_get_default());
        cairo_font_options_t* options = text_options();
        pango_cairo_context_set_font_options(holder.object, options);
        cairo_font_options_destroy(options);
    }
    return holder.object;
}

// One layout per thread, set anew for every text, width and cut included:
// making and dropping a layout per text goes through GLib's process-wide
// signal lock, which render threads running at a low priority would hold for
// one another while they wait for a processor.
PangoLayout* one_line_layout(const FontChoice& font, std::string_view text) {
    thread_local ThreadOwned<PangoLayout> holder;
    if (!holder.object) {
        holder.object = pango_layout_new(thread_text_context());
        pango_layout_set_single_paragraph_mode(holder.object, TRUE);
    }
    PangoLayout* layout = holder.object;
    PangoFontDescription* description = font_description(font);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    pango_layout_set_width(layout, -1);
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    return layout;
}

}  // namespace

std::string resolve_font_family(std::string_view face) {
    static constexpr const char* system_sans_faces[] = {"DejaVu Sans", "Noto Sans", "Liberation Sans"};
    return choose_font_family(face, installed_families(), system_sans_faces, "sans-serif");
}

float measure_text_line(const FontChoice& font, std::string_view text) {
    if (text.empty())
        return 0;
    PangoLayout* layout = one_line_layout(font, text);
    PangoRectangle logical{};
    pango_layout_get_extents(layout, nullptr, &logical);
    return static_cast<float>(logical.width) / PANGO_SCALE;
}

struct Canvas::State {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    int clips = 0;  // clips pushed and not popped yet
};

Canvas::Canvas(PixelBuffer& target) {
    if (target.width <= 0 || target.height <= 0)
        return;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        target.bytes.data(), CAIRO_FORMAT_ARGB32, target.width, target.height, target.stride());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        return;
    }
    cairo_t* cr = cairo_create(surface);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        return;
    }
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_font_options_t* options = text_options();
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
    state_ = new State{surface, cr};
    width_ = target.width;
    height_ = target.height;
}

Canvas::~Canvas() {
    if (!state_)
        return;
    cairo_destroy(state_->cr);
    cairo_surface_flush(state_->surface);
    cairo_surface_destroy(state_->surface);
    delete state_;
}

void Canvas::fill_path(const Path& path, const Paint& paint) {
    if (!state_)
        return;
    build_path(state_->cr, path);
    fill_current_path(state_->cr, paint);
}

void Canvas::fill_rect(RectF rect, const Paint& paint) {
    if (!state_)
        return;
    cairo_new_path(state_->cr);
    cairo_rectangle(state_->cr, rect.x, rect.y, rect.w, rect.h);
    fill_current_path(state_->cr, paint);
}

void Canvas::stroke_path(const Path& path, float width, std::uint32_t color) {
    if (!state_)
        return;
    cairo_t* cr = state_->cr;
    build_path(cr, path);
    cairo_set_line_width(cr, width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    set_color(cr, color);
    cairo_stroke(cr);
}

void Canvas::stroke_rect(RectF rect, float width, std::uint32_t color) {
    Path path;
    path.rectangle(rect);
    if (!state_)
        return;
    cairo_set_line_join(state_->cr, CAIRO_LINE_JOIN_MITER);
    build_path(state_->cr, path);
    cairo_set_line_width(state_->cr, width);
    set_color(state_->cr, color);
    cairo_stroke(state_->cr);
}

void Canvas::push_clip(const Path& path) {
    if (!state_)
        return;
    ++state_->clips;
    cairo_save(state_->cr);
    build_path(state_->cr, path);
    cairo_clip(state_->cr);
}

void Canvas::push_clip(RectF rect) {
    if (!state_)
        return;
    ++state_->clips;
    cairo_save(state_->cr);
    cairo_new_path(state_->cr);
    cairo_rectangle(state_->cr, rect.x, rect.y, rect.w, rect.h);
    cairo_clip(state_->cr);
}

void Canvas::pop_clip() {
    if (!state_)
        return;
    state_->clips = std::max(state_->clips - 1, 0);
    cairo_restore(state_->cr);
}

namespace {

// Whether the pixels of [x0, x1) × [y0, y1) are all transparent black.
bool all_clear(const std::uint32_t* pixels, int stride, int x0, int x1, int y0, int y1) {
    for (int y = y0; y < y1; ++y) {
        const std::uint32_t* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
        std::uint32_t any = 0;
        for (int x = x0; x < x1; ++x)
            any |= row[x];
        if (any != 0)
            return false;
    }
    return true;
}

}  // namespace

void Canvas::draw_pixels(const PixelBuffer& image, int x, int y) {
    if (!state_ || image.width <= 0 || image.height <= 0)
        return;
    // Source-over onto transparent black is the source itself: an image laid
    // where nothing was drawn yet (a text on a cleared layer) is copied.
    if (state_->clips == 0) {
        int x0 = x, x1 = x + image.width, y0 = y, y1 = y + image.height, stride = 0;
        const std::uint32_t* pixels = direct_pixels(x0, x1, y0, y1, stride);
        if (!pixels)
            return;
        if (all_clear(pixels, stride, x0, x1, y0, y1)) {
            copy_pixels(image, x, y);
            return;
        }
    }
    // cairo only reads the source surface, so the const data is not written.
    cairo_surface_t* source =
        cairo_image_surface_create_for_data(const_cast<unsigned char*>(image.bytes.data()),
                                            CAIRO_FORMAT_ARGB32, image.width, image.height, image.stride());
    if (cairo_surface_status(source) == CAIRO_STATUS_SUCCESS) {
        cairo_set_source_surface(state_->cr, source, x, y);
        cairo_new_path(state_->cr);
        cairo_rectangle(state_->cr, x, y, image.width, image.height);
        cairo_fill(state_->cr);
    }
    cairo_surface_destroy(source);
}

std::uint32_t* Canvas::direct_pixels(int& x0, int& x1, int& y0, int& y1, int& stride_pixels) {
    if (!state_)
        return nullptr;
    cairo_surface_t* surface = state_->surface;
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    x1 = std::min(cairo_image_surface_get_width(surface), x1);
    y1 = std::min(cairo_image_surface_get_height(surface), y1);
    if (!data || x0 >= x1 || y0 >= y1)
        return nullptr;
    stride_pixels = cairo_image_surface_get_stride(surface) / 4;
    cairo_surface_mark_dirty_rectangle(surface, x0, y0, x1 - x0, y1 - y0);
    return reinterpret_cast<std::uint32_t*>(data);
}

namespace {

PangoLayout* cut_line_layout(const FontChoice& font, std::string_view text, RectF box) {
    PangoLayout* layout = one_line_layout(font, text);
    pango_layout_set_width(layout, static_cast<int>(std::floor(box.w * PANGO_SCALE)));
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    return layout;
}

void show_line(cairo_t* cr, PangoLayout* layout, RectF box, std::uint32_t color) {
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_rectangle(cr, box.x, box.y, box.w, box.h);
    cairo_clip(cr);
    set_color(cr, color);
    cairo_move_to(cr, box.x, box.y);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
}

}  // namespace

void Canvas::draw_text_line(const FontChoice& font, std::string_view text, RectF box, std::uint32_t color) {
    if (!state_ || text.empty() || box.w <= 0 || box.h <= 0)
        return;
    show_line(state_->cr, cut_line_layout(font, text, box), box, color);
}

float Canvas::draw_uncut_text_line(const FontChoice& font, std::string_view text, RectF box,
                                   std::uint32_t color, bool& drawn) {
    drawn = false;
    if (!state_ || text.empty() || box.w <= 0 || box.h <= 0)
        return measure_text_line(font, text);
    // A line that is not cut is the whole text on one line, as measure_text_line lays it out.
    PangoLayout* layout = cut_line_layout(font, text, box);
    if (pango_layout_is_ellipsized(layout))
        return measure_text_line(font, text);
    PangoRectangle logical{};
    pango_layout_get_extents(layout, nullptr, &logical);
    show_line(state_->cr, layout, box, color);
    drawn = true;
    return static_cast<float>(logical.width) / PANGO_SCALE;
}

bool save_png(const PixelBuffer& straight, const std::string& path) {
    if (straight.width <= 0 || straight.height <= 0)
        return false;
    // cairo stores premultiplied pixels and undoes that when writing the file.
    PixelBuffer premultiplied = straight;
    std::uint8_t* p = premultiplied.bytes.data();
    for (std::size_t at = 0; at < premultiplied.bytes.size(); at += 4) {
        const unsigned a = p[at + 3];
        for (std::size_t c = 0; c < 3; ++c)
            p[at + c] = static_cast<std::uint8_t>((p[at + c] * a + 127) / 255);
    }
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        p, CAIRO_FORMAT_ARGB32, premultiplied.width, premultiplied.height, premultiplied.stride());
    const bool written = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
                         cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return written;
}

}  // namespace tensimo
