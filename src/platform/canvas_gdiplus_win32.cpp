// The canvas is a GDI+ bitmap over the PixelBuffer's own bytes in the 32 bpp
// premultiplied format, whose memory order is the buffer's blue, green, red,
// alpha. Paths follow the cairo canvas's conventions: non-zero winding fills,
// pixel centres at half coordinates, arcs in degrees clockwise from +x; the
// GDI+ drawing is flushed before anyone touches the pixels directly. Text is
// one unwrapped line from the box's top-left, cut with an ellipsis character at
// the box's width, as the other canvas does. The cut is made here, not left to
// the string format's trimming, which some GDI+ implementations (Wine's) do
// without the ellipsis: the line drawn is the longest start of the text that
// fits with the ellipsis after it, found by halving (widths grow with length).
// GDI+ must be started (see drawing_library.hpp) before a canvas is made.

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <numbers>
#include <set>
#include <vector>

#include <windows.h>

#include <gdiplus.h>

#include "platform/canvas.hpp"
#include "platform/font_family_choice.hpp"
#include "platform/wide_text_win32.hpp"

namespace tensimo {
namespace {

using namespace Gdiplus;

Color color_of(std::uint32_t argb) {
    return Color(static_cast<BYTE>(argb >> 24), static_cast<BYTE>(argb >> 16), static_cast<BYTE>(argb >> 8),
                 static_cast<BYTE>(argb));
}

// Builds a GDI+ path from ours; GDI+ keeps no current point, so it is tracked here.
void build_path(GraphicsPath& out, const Path& path) {
    constexpr double radians = std::numbers::pi / 180.0;
    out.SetFillMode(FillModeWinding);
    Gdiplus::PointF current, figure_start;
    for (const Path::Step& s : path.steps) {
        switch (s.kind) {
            case Path::Kind::move:
                out.StartFigure();
                current = figure_start = Gdiplus::PointF(s.v[0], s.v[1]);
                break;
            case Path::Kind::line:
                out.AddLine(current, Gdiplus::PointF(s.v[0], s.v[1]));
                current = Gdiplus::PointF(s.v[0], s.v[1]);
                break;
            case Path::Kind::curve:
                out.AddBezier(current, Gdiplus::PointF(s.v[0], s.v[1]), Gdiplus::PointF(s.v[2], s.v[3]),
                              Gdiplus::PointF(s.v[4], s.v[5]));
                current = Gdiplus::PointF(s.v[4], s.v[5]);
                break;
            case Path::Kind::arc: {
                if (s.v[2] <= 0 || s.v[3] <= 0)
                    break;
                out.AddArc(Gdiplus::RectF(s.v[0], s.v[1], s.v[2], s.v[3]), s.v[4], s.v[5]);
                const double end = (s.v[4] + s.v[5]) * radians;
                current = Gdiplus::PointF(static_cast<REAL>(s.v[0] + s.v[2] / 2.0 * (1 + std::cos(end))),
                                          static_cast<REAL>(s.v[1] + s.v[3] / 2.0 * (1 + std::sin(end))));
                break;
            }
            case Path::Kind::close:
                out.CloseFigure();
                current = figure_start;
                break;
        }
    }
}

// The gradient runs perpendicular to the rectangle's other diagonal, so the
// top-right and bottom-left corners share the middle colour.
std::unique_ptr<Brush> brush_of(const Paint& paint) {
    if (!paint.gradient)
        return std::make_unique<SolidBrush>(color_of(paint.from));
    const double w = paint.box.w, h = paint.box.h;
    const double d2 = w * w + h * h;
    const double ex = d2 > 0 ? 2 * w * h * h / d2 : 1;
    const double ey = d2 > 0 ? 2 * w * w * h / d2 : 0;
    auto brush = std::make_unique<LinearGradientBrush>(
        Gdiplus::PointF(paint.box.x, paint.box.y),
        Gdiplus::PointF(static_cast<REAL>(paint.box.x + ex), static_cast<REAL>(paint.box.y + ey)),
        color_of(paint.from), color_of(paint.to));
    // Past its ends a GDI+ gradient repeats; mirrored, the edge keeps its end colour.
    brush->SetWrapMode(WrapModeTileFlipXY);
    return brush;
}

std::set<std::string> installed_families() {
    std::set<std::string> names;
    InstalledFontCollection collection;
    const INT count = collection.GetFamilyCount();
    if (count <= 0)
        return names;
    std::vector<FontFamily> families(static_cast<std::size_t>(count));
    INT found = 0;
    collection.GetFamilies(count, families.data(), &found);
    for (INT i = 0; i < found; ++i) {
        WCHAR name[LF_FACESIZE] = {};
        if (families[static_cast<std::size_t>(i)].GetFamilyName(name) == Ok)
            names.insert(lower_family_name(to_utf8(name)));
    }
    return names;
}

// Families installed when first asked; fonts added while the host runs are seen after a restart.
const std::set<std::string>& known_families() {
    static std::once_flag once;
    static std::set<std::string> names;
    std::call_once(once, [] { names = installed_families(); });
    return names;
}

std::unique_ptr<Font> font_of(const FontChoice& choice) {
    const std::wstring family = to_wide(resolve_font_family(choice.face));
    INT style = FontStyleRegular;
    if (choice.bold)
        style |= FontStyleBold;
    if (choice.italic)
        style |= FontStyleItalic;
    return std::make_unique<Font>(family.c_str(), choice.size, style, UnitPixel);
}

// No padding around the text, trailing spaces measured, one line, an ellipsis
// character where the width runs out.
std::unique_ptr<StringFormat> line_format() {
    auto format = std::unique_ptr<StringFormat>(StringFormat::GenericTypographic()->Clone());
    format->SetFormatFlags(format->GetFormatFlags() | StringFormatFlagsNoWrap |
                           StringFormatFlagsMeasureTrailingSpaces);
    format->SetTrimming(StringTrimmingEllipsisCharacter);
    return format;
}

// Width of one unwrapped line; 0 when GDI+ cannot measure it.
REAL line_width(const Graphics& graphics, const std::wstring& text, const Font& font,
                const StringFormat& format) {
    Gdiplus::RectF bounds;
    if (text.empty() || graphics.MeasureString(text.c_str(), static_cast<INT>(text.size()), &font,
                                               Gdiplus::PointF(0, 0), &format, &bounds) != Ok)
        return 0;
    return bounds.Width;
}

// The text as it fits `width`: whole, or its longest start that fits with an
// ellipsis character after it (never split inside a surrogate pair).
std::wstring fitted_line(const Graphics& graphics, const std::wstring& text, const Font& font,
                         const StringFormat& format, REAL width) {
    if (line_width(graphics, text, font, format) <= width)
        return text;
    const auto cut = [&](std::size_t length) {
        if (length > 0 && IS_HIGH_SURROGATE(text[length - 1]))
            --length;
        return text.substr(0, length) + L'\u2026';
    };
    std::size_t fits = 0, too_long = text.size();
    while (too_long - fits > 1) {
        const std::size_t middle = fits + (too_long - fits) / 2;
        (line_width(graphics, cut(middle), font, format) <= width ? fits : too_long) = middle;
    }
    return cut(fits);
}

void prepare(Graphics& graphics) {
    graphics.SetSmoothingMode(SmoothingModeAntiAlias);
    graphics.SetPixelOffsetMode(PixelOffsetModeHalf);
    graphics.SetCompositingMode(CompositingModeSourceOver);
    graphics.SetTextRenderingHint(TextRenderingHintAntiAliasGridFit);
    graphics.SetInterpolationMode(InterpolationModeNearestNeighbor);
}

}  // namespace

std::string resolve_font_family(std::string_view face) {
    static constexpr const char* system_sans_faces[] = {"Arial", "Tahoma", "DejaVu Sans", "Liberation Sans"};
    return choose_font_family(face, known_families(), system_sans_faces, "Microsoft Sans Serif");
}

float measure_text_line(const FontChoice& font, std::string_view text) {
    if (text.empty())
        return 0;
    Bitmap scratch(1, 1, PixelFormat32bppPARGB);
    Graphics graphics(&scratch);
    prepare(graphics);
    return line_width(graphics, to_wide(text), *font_of(font), *line_format());
}

struct Canvas::State {
    std::unique_ptr<Bitmap> bitmap;
    std::unique_ptr<Graphics> graphics;
    std::uint8_t* pixels = nullptr;
    std::vector<GraphicsState> saved;
};

Canvas::Canvas(PixelBuffer& target) {
    if (target.width <= 0 || target.height <= 0)
        return;
    auto state = std::make_unique<State>();
    state->bitmap = std::make_unique<Bitmap>(target.width, target.height, target.stride(),
                                             PixelFormat32bppPARGB, target.bytes.data());
    if (state->bitmap->GetLastStatus() != Ok)
        return;
    state->graphics = std::make_unique<Graphics>(state->bitmap.get());
    if (state->graphics->GetLastStatus() != Ok)
        return;
    prepare(*state->graphics);
    state->pixels = target.bytes.data();
    state_ = state.release();
    width_ = target.width;
    height_ = target.height;
}

Canvas::~Canvas() {
    if (!state_)
        return;
    state_->graphics->Flush(FlushIntentionSync);
    delete state_;
}

void Canvas::fill_path(const Path& path, const Paint& paint) {
    if (!state_)
        return;
    GraphicsPath shape;
    build_path(shape, path);
    state_->graphics->FillPath(brush_of(paint).get(), &shape);
}

void Canvas::fill_rect(RectF rect, const Paint& paint) {
    if (!state_)
        return;
    state_->graphics->FillRectangle(brush_of(paint).get(), Gdiplus::RectF(rect.x, rect.y, rect.w, rect.h));
}

namespace {

void stroke(Graphics& graphics, const Path& path, float width, std::uint32_t color, LineJoin join) {
    GraphicsPath shape;
    build_path(shape, path);
    Pen pen(color_of(color), width);
    pen.SetLineJoin(join);
    pen.SetLineCap(LineCapFlat, LineCapFlat, DashCapFlat);
    graphics.DrawPath(&pen, &shape);
}

}  // namespace

void Canvas::stroke_path(const Path& path, float width, std::uint32_t color) {
    if (state_)
        stroke(*state_->graphics, path, width, color, LineJoinRound);
}

void Canvas::stroke_rect(RectF rect, float width, std::uint32_t color) {
    Path path;
    path.rectangle(rect);
    if (state_)
        stroke(*state_->graphics, path, width, color, LineJoinMiter);
}

void Canvas::push_clip(const Path& path) {
    if (!state_)
        return;
    state_->saved.push_back(state_->graphics->Save());
    GraphicsPath shape;
    build_path(shape, path);
    state_->graphics->SetClip(&shape, CombineModeIntersect);
}

void Canvas::push_clip(RectF rect) {
    if (!state_)
        return;
    state_->saved.push_back(state_->graphics->Save());
    state_->graphics->SetClip(Gdiplus::RectF(rect.x, rect.y, rect.w, rect.h), CombineModeIntersect);
}

void Canvas::pop_clip() {
    if (!state_ || state_->saved.empty())
        return;
    state_->graphics->Restore(state_->saved.back());
    state_->saved.pop_back();
}

void Canvas::draw_pixels(const PixelBuffer& image, int x, int y) {
    if (!state_ || image.width <= 0 || image.height <= 0)
        return;
    // GDI+ only reads the source bitmap, so the const data is not written.
    Bitmap source(image.width, image.height, image.stride(), PixelFormat32bppPARGB,
                  const_cast<BYTE*>(image.bytes.data()));
    if (source.GetLastStatus() != Ok)
        return;
    state_->graphics->DrawImage(&source, Rect(x, y, image.width, image.height), 0, 0, image.width,
                                image.height, UnitPixel);
}

std::uint32_t* Canvas::direct_pixels(int& x0, int& x1, int& y0, int& y1, int& stride_pixels) {
    if (!state_)
        return nullptr;
    state_->graphics->Flush(FlushIntentionSync);
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    x1 = std::min(width_, x1);
    y1 = std::min(height_, y1);
    if (x0 >= x1 || y0 >= y1)
        return nullptr;
    stride_pixels = width_;
    return reinterpret_cast<std::uint32_t*>(state_->pixels);
}

void Canvas::draw_text_line(const FontChoice& font, std::string_view text, RectF box, std::uint32_t color) {
    if (!state_ || text.empty() || box.w <= 0 || box.h <= 0)
        return;
    Graphics& graphics = *state_->graphics;
    const auto face = font_of(font);
    const auto format = line_format();
    const std::wstring wide = fitted_line(graphics, to_wide(text), *face, *format, box.w);
    SolidBrush brush(color_of(color));
    const GraphicsState saved = graphics.Save();
    graphics.SetClip(Gdiplus::RectF(box.x, box.y, box.w, box.h), CombineModeIntersect);
    // The layout box is as tall as a line needs, so a short box clips the line
    // rather than dropping it; the clip above keeps it inside the box.
    const REAL line_room = std::max(box.h, 3 * font.size);
    graphics.DrawString(wide.c_str(), static_cast<INT>(wide.size()), face.get(),
                        Gdiplus::RectF(box.x, box.y, box.w, line_room), format.get(), &brush);
    graphics.Restore(saved);
}

float Canvas::draw_uncut_text_line(const FontChoice& font, std::string_view text, RectF box,
                                   std::uint32_t color, bool& drawn) {
    const float width = measure_text_line(font, text);
    drawn = state_ && !text.empty() && box.w > 0 && box.h > 0 && width <= box.w;
    if (drawn)
        draw_text_line(font, text, box, color);
    return width;
}

namespace {

bool png_encoder(CLSID& id) {
    UINT count = 0, size = 0;
    if (GetImageEncodersSize(&count, &size) != Ok || size == 0)
        return false;
    std::vector<unsigned char> storage(size);
    auto* encoders = reinterpret_cast<ImageCodecInfo*>(storage.data());
    if (GetImageEncoders(count, size, encoders) != Ok)
        return false;
    for (UINT i = 0; i < count; ++i)
        if (std::wstring_view(encoders[i].MimeType) == L"image/png") {
            id = encoders[i].Clsid;
            return true;
        }
    return false;
}

}  // namespace

bool save_png(const PixelBuffer& straight, const std::string& path) {
    if (straight.width <= 0 || straight.height <= 0)
        return false;
    CLSID encoder{};
    if (!png_encoder(encoder))
        return false;
    // Straight-alpha BGRA bytes are GDI+'s 32 bpp ARGB format as they stand.
    Bitmap image(straight.width, straight.height, straight.stride(), PixelFormat32bppARGB,
                 const_cast<BYTE*>(straight.bytes.data()));
    const std::wstring wide_path = to_wide(path);
    return image.GetLastStatus() == Ok && !wide_path.empty() &&
           image.Save(wide_path.c_str(), &encoder, nullptr) == Ok;
}

}  // namespace tensimo
