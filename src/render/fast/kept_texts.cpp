// A kept layer holds last frame's texts and marks on an empty ground. Labels
// and values that did not change come back as the same cached text at the
// same place: instead of clearing and drawing it again, it is left where it
// is. That gives the same pixels only while the text is alone in its
// rectangle: left texts are those whose rectangle met no other element's last
// time, and one is taken only while nothing drawn so far in this frame meets
// it. A left text that something else is about to be drawn over is cleared
// first, and the rest are cleared at the end; were something already drawn
// over one of those, clearing it would erase that too, and the layer is drawn
// again from an empty ground. Rows where only taken texts lie are unchanged.

#include "render/fast/kept_texts.hpp"

#include <algorithm>

namespace tensimo {
namespace {

bool meet(const PixelRect& a, const PixelRect& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool meets_drawn(const KeptLayer& kept, const PixelRect& rect) {
    return std::any_of(kept.drawn.begin(), kept.drawn.end(),
                       [&](const PixelRect& r) { return meet(r, rect); });
}

void clear_pixels(std::uint32_t* pixels, int stride, PixelRect r) {
    for (int y = r.top; y < r.bottom; ++y)
        std::fill_n(pixels + static_cast<std::ptrdiff_t>(y) * stride + r.left, r.right - r.left,
                    std::uint32_t{0});
}

void mark_rows(KeptLayer& kept, PixelRect r) {
    std::fill(kept.changed_rows.begin() + r.top, kept.changed_rows.begin() + r.bottom, char{1});
}

void clear_in(PixelBuffer& layer, PixelRect r) {
    clear_pixels(reinterpret_cast<std::uint32_t*>(layer.bytes.data()), layer.width, r);
}

}  // namespace

void clear_all_but_texts(KeptLayer& kept, PixelBuffer& layer, int below) {
    kept.left.clear();
    const std::size_t count = kept.drawn.size();
    const bool ids_known = kept.drawn_ids.size() == count;
    for (std::size_t i = 0; i < count; ++i) {
        const PixelRect& r = kept.drawn[i];
        const bool inside = r.left >= 0 && r.top >= 0 && r.right <= layer.width && r.bottom <= below &&
                            r.left < r.right && r.top < r.bottom;
        bool alone = ids_known && kept.drawn_ids[i] != 0 && inside;
        for (std::size_t j = 0; alone && j < count; ++j)
            alone = j == i || !meet(r, kept.drawn[j]);
        if (alone) {
            kept.left.push_back({r, kept.drawn_ids[i], false});
            continue;
        }
        const PixelRect cut{std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, layer.width),
                            std::min({r.bottom, below, layer.height})};
        if (cut.left >= cut.right || cut.top >= cut.bottom)
            continue;
        clear_in(layer, cut);
        mark_rows(kept, cut);
    }
}

bool take_left_text(KeptLayer* kept, std::uint64_t id, PixelRect rect) {
    if (!kept || kept->left.empty())
        return false;
    const auto found = std::find_if(kept->left.begin(), kept->left.end(), [&](const KeptLayer::LeftText& t) {
        return !t.taken && t.id == id && t.rect.left == rect.left && t.rect.top == rect.top &&
               t.rect.right == rect.right && t.rect.bottom == rect.bottom;
    });
    if (found == kept->left.end() || meets_drawn(*kept, rect))
        return false;
    found->taken = true;
    return true;
}

void clear_left_under(KeptLayer* kept, Canvas& canvas, PixelRect rect) {
    if (!kept)
        return;
    for (KeptLayer::LeftText& t : kept->left) {
        if (t.taken || !meet(t.rect, rect))
            continue;
        int x0 = t.rect.left, x1 = t.rect.right, y0 = t.rect.top, y1 = t.rect.bottom, stride = 0;
        std::uint32_t* pixels = canvas.direct_pixels(x0, x1, y0, y1, stride);
        kept->erased_drawn = kept->erased_drawn || meets_drawn(*kept, t.rect);
        if (pixels)
            clear_pixels(pixels, stride, {x0, y0, x1, y1});
        mark_rows(*kept, t.rect);
        // Cleared: it no longer lies there.
        t.taken = true;
        t.id = 0;
    }
}

bool clear_left_over(KeptLayer& kept, PixelBuffer& layer) {
    for (const KeptLayer::LeftText& t : kept.left) {
        if (t.taken)
            continue;
        kept.erased_drawn = kept.erased_drawn || meets_drawn(kept, t.rect);
        clear_in(layer, t.rect);
        mark_rows(kept, t.rect);
    }
    kept.left.clear();
    const bool kept_whole = !kept.erased_drawn;
    kept.erased_drawn = false;
    return kept_whole;
}

}  // namespace tensimo
