#include "render/look/text.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "render/fast/frame_caches.hpp"
#include "render/fast/kept_texts.hpp"
#include "render/fast/pixels/pixel_blend.hpp"

namespace tensimo {
namespace {

float natural_width(Surface& surface, const FontChoice& font, std::string_view text) {
    if (painter_of(surface) == Painter::reference)
        return measure_text_line(font, text);
    auto [entry, inserted] =
        surface.caches->text_widths.try_emplace(TextWidthKey{font, std::string(text)}, 0.0f);
    if (inserted)
        entry->second = measure_text_line(entry->first.font, entry->first.text);
    return entry->second;
}

// A text's box is as wide as its place (a value's as wide as its tile) while
// its ink covers only part of it: the rest is transparent, which draws nothing
// over the frame, so only the inked part is kept, placed where it lay.
void keep_inked_part(CachedPixels& cached) {
    const PixelBuffer& drawn = cached.pixels;
    const auto is_inked = [](std::uint32_t pixel) { return inked(pixel); };
    int top = drawn.height, bottom = 0, left = drawn.width, right = 0;
    for (int y = 0; y < drawn.height; ++y) {
        const std::uint32_t* row = pixel_row(drawn, y);
        const std::uint32_t* end = row + drawn.width;
        const std::uint32_t* first = std::find_if(row, end, is_inked);
        if (first == end)
            continue;
        const auto last =
            std::find_if(std::make_reverse_iterator(end), std::make_reverse_iterator(first), is_inked);
        top = std::min(top, y);
        bottom = y + 1;
        left = std::min(left, static_cast<int>(first - row));
        right = std::max(right, static_cast<int>(last.base() - row));
    }
    if (top >= bottom) {
        cached.pixels = {};
        return;
    }
    if (top == 0 && left == 0 && bottom == drawn.height && right == drawn.width)
        return;
    const auto stride = static_cast<std::ptrdiff_t>(drawn.stride());
    PixelBuffer inked(right - left, bottom - top);
    const auto inked_stride = static_cast<std::ptrdiff_t>(inked.stride());
    for (int y = top; y < bottom; ++y)
        std::copy_n(drawn.bytes.begin() + y * stride + left * PixelBuffer::bytes_per_pixel, inked_stride,
                    inked.bytes.begin() + (y - top) * inked_stride);
    cached.pixels = std::move(inked);
    cached.ink_x = left;
    cached.ink_y = top;
}

TextKey text_key(const FontChoice& font, std::string_view text, std::uint32_t color, RectF box) {
    const float left = std::floor(box.x), top = std::floor(box.y);
    return {font, std::string(text), color, {box.x - left, box.y - top, box.w, box.h}};
}

// A text's own buffer: its box at the key's sub-pixel offset.
PixelBuffer text_buffer(const TextKey& key) {
    return PixelBuffer(static_cast<int>(std::ceil(key.box.x + key.box.w)),
                       static_cast<int>(std::ceil(key.box.y + key.box.h)));
}

// Places a cached text at its box in the frame.
void lay_cached(Surface& surface, CachedPixels& cached, RectF box) {
    cached.x = static_cast<int>(std::floor(box.x)) + cached.ink_x;
    cached.y = static_cast<int>(std::floor(box.y)) + cached.ink_y;
    cached.used = surface.caches->frame;
    if (cached.pixels.bytes.empty())
        return;
    const PixelRect rect{cached.x, cached.y, cached.x + cached.pixels.width, cached.y + cached.pixels.height};
    if (!take_left_text(surface.kept, cached.id, rect)) {
        clear_left_under(surface.kept, surface.canvas, rect);
        surface.canvas.draw_pixels(cached.pixels, cached.x, cached.y);
    }
    note_drawn(surface.kept, rect, cached.id);
}

// The text is drawn once into a small buffer at the box's sub-pixel offset and
// reused while the same text, font, colour and box come back.
void draw_cached(Surface& surface, const FontChoice& font, std::string_view text, std::uint32_t color,
                 RectF box) {
    auto [entry, inserted] = surface.caches->texts.try_emplace(text_key(font, text, color, box));
    CachedPixels& cached = entry->second;
    if (inserted) {
        const TextKey& key = entry->first;
        cached.pixels = text_buffer(key);
        {
            Canvas canvas(cached.pixels);
            canvas.draw_text_line(key.font, key.text, key.box, key.color);
        }
        keep_inked_part(cached);
        cached.id = ++surface.caches->texts_made;
    }
    lay_cached(surface, cached, box);
}

// A text not measured before (a new value) is laid out once: the layout that
// measures it draws it too, when it fits its box at its own size, which most
// do. False when it is still to be drawn.
bool draw_unmeasured(Surface& surface, const FontChoice& font, std::string_view text, std::uint32_t color,
                     RectF box) {
    FrameCaches& caches = *surface.caches;
    const auto [width, measuring] =
        caches.text_widths.try_emplace(TextWidthKey{font, std::string(text)}, 0.0f);
    if (!measuring)
        return false;
    TextKey key = text_key(font, text, color, box);
    if (caches.texts.contains(key)) {
        width->second = measure_text_line(font, text);
        return false;
    }
    CachedPixels cached;
    cached.pixels = text_buffer(key);
    bool drawn = false;
    {
        Canvas canvas(cached.pixels);
        width->second = canvas.draw_uncut_text_line(key.font, key.text, key.box, key.color, drawn);
    }
    if (!drawn || fitted_text_size(font.size, width->second, box.w) != font.size)
        return false;
    keep_inked_part(cached);
    cached.id = ++caches.texts_made;
    lay_cached(surface, caches.texts.emplace(std::move(key), std::move(cached)).first->second, box);
    return true;
}

}  // namespace

float fitted_text_size(float size, float natural_width, float box_width) {
    if (box_width < natural_width && size > smallest_text_size)
        return std::max(smallest_text_size, box_width * size / natural_width);
    return size;
}

float size_in_box(Surface& surface, FontChoice font, std::string_view text, float box_width) {
    const float fitted = fitted_text_size(font.size, natural_width(surface, font, text), box_width);
    if (fitted == font.size)
        return fitted;
    font.size = fitted;
    // Each further step takes off at least a quarter pixel, so a width that hinting
    // holds where it was cannot keep the loop from ending.
    for (int step = 0; step < 8 && font.size > smallest_text_size; ++step) {
        const float width = natural_width(surface, font, text);
        if (width <= box_width)
            break;
        font.size = std::max(smallest_text_size, std::min(box_width * font.size / width, font.size - 0.25f));
    }
    return font.size;
}

void draw_text(Surface& surface, std::string_view text, std::string_view face, float size, int style,
               std::uint32_t color, RectF box) {
    if (text.empty() || box.w <= 0 || box.h <= 0 || !(size > 0))
        return;
    FontChoice font{std::string(face), size, (style & style_bold) != 0, (style & style_italic) != 0};
    if (painter_of(surface) == Painter::fast && draw_unmeasured(surface, font, text, color, box))
        return;
    font.size = size_in_box(surface, font, text, box.w);
    if (painter_of(surface) == Painter::fast)
        draw_cached(surface, font, text, color, box);
    else
        surface.canvas.draw_text_line(font, text, box, color);
}

}  // namespace tensimo
