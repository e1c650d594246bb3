/*
 * Draws one line of text, shrunk towards the width of its box. draw_text measures the line at the
 * requested size, picks the final size from that width and then draws. With caches, both the
 * measured widths and the finished pictures are looked up by text keys; without them the line is
 * measured and drawn anew each time.
 */
#include "render/text.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/frame_caches.hpp"

namespace tensimo {
namespace {

// The size is written exactly, so two sizes that would look alike in decimal still get their own
// entries.
std::string font_key(const FontChoice& font) {
    char numbers[48];
    std::snprintf(numbers, sizeof numbers, "|%a|%d%d|", static_cast<double>(font.size), font.bold,
                  font.italic);
    return font.face + numbers;
}

// Colour and box are not part of this key, because the width does not depend on them.
float natural_width(Surface& surface, const FontChoice& font, std::string_view text) {
    if (!surface.caches)
        return measure_text_line(font, text);
    std::string key = font_key(font);
    key.append(text);
    auto [entry, inserted] = surface.caches->text_widths.try_emplace(std::move(key), 0.0f);
    if (inserted)
        entry->second = measure_text_line(font, text);
    return entry->second;
}

// The text is drawn once into a small buffer at the box's sub-pixel offset and
// reused while the same text, font, colour and box come back.
void draw_cached(Surface& surface, const FontChoice& font, std::string_view text, std::uint32_t color,
                 RectF box) {
    const float left = std::floor(box.x), top = std::floor(box.y);
    // A box at x = 10.25 gives left 10 and local x 0.25. Only the fraction goes into the key, so
    // text moved by whole pixels reuses its picture.
    const RectF local{box.x - left, box.y - top, box.w, box.h};
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "%08X|%a|%a|%a|%a|", color, static_cast<double>(local.x),
                  static_cast<double>(local.y), static_cast<double>(box.w), static_cast<double>(box.h));
    std::string key = font_key(font) + numbers;
    key.append(text);
    FrameCaches& caches = *surface.caches;
    auto [entry, inserted] = caches.texts.try_emplace(std::move(key));
    CachedPixels& cached = entry->second;
    if (inserted) {
        cached.pixels = PixelBuffer(static_cast<int>(std::ceil(local.x + box.w)),
                                    static_cast<int>(std::ceil(local.y + box.h)));
        Canvas canvas(cached.pixels);
        canvas.draw_text_line(font, text, local, color);
    }
    // The position is not in the key, so it has to be set on a hit too: the entry may have been
    // drawn elsewhere before.
    cached.x = static_cast<int>(left);
    cached.y = static_cast<int>(top);
    cached.used = caches.frame;
    surface.canvas.draw_pixels(cached.pixels, cached.x, cached.y);
    note_drawn(surface.kept,
               {cached.x, cached.y, cached.x + cached.pixels.width, cached.y + cached.pixels.height});
}

}  // namespace

float fitted_text_size(float size, float natural_width, float box_width) {
    // Size 20 with a natural width of 200 becomes 15 in a box of 150, while a box of 80 would give
    // 8 and is held at 10.
    if (box_width < natural_width && size > smallest_text_size)
        return std::max(smallest_text_size, box_width * size / natural_width);
    return size;
}

void draw_text(Surface& surface, std::string_view text, std::string_view face, float size, int style,
               std::uint32_t color, RectF box) {
    // Written as a negation so that a NaN size is turned away as well.
    if (text.empty() || box.w <= 0 || box.h <= 0 || !(size > 0))
        return;
    FontChoice font{std::string(face), size, (style & style_bold) != 0, (style & style_italic) != 0};
    font.size = fitted_text_size(size, natural_width(surface, font, text), box.w);
    if (surface.caches)
        draw_cached(surface, font, text, color, box);
    else
        surface.canvas.draw_text_line(font, text, box, color);
}

}  // namespace tensimo
