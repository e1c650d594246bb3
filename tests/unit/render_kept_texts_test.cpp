#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render/fast/kept_texts.hpp"

namespace tensimo {
namespace {

constexpr int layer_width = 64;
constexpr int layer_height = 40;
constexpr int graph_rows_from = 32;
constexpr std::uint32_t ink = 0x80402010u;

void paint(PixelBuffer& layer, PixelRect r) {
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            std::memcpy(layer.bytes.data() + (static_cast<std::size_t>(y) * layer.width + x) * 4, &ink, 4);
}

// What the next frame draws: a text (id) or a mark (id 0) at a rectangle, in order.
struct Element {
    PixelRect rect;
    std::uint64_t id;
};

struct Case {
    std::string what;
    std::vector<Element> before;
    std::vector<Element> now;
    bool kept_whole;                  // false: the layer has to be drawn from an empty ground
    std::vector<std::uint64_t> left;  // the texts found in their places, not drawn again
};

// A layer holding `before` on an empty ground is brought to `now` as
// compose_layer_into does; wherever it says it kept the layer whole, the
// pixels must be exactly `now` drawn on an empty ground.
TEST(RenderKeptTexts, LeftTextsGiveTheLayerDrawnAnew) {
    const PixelRect a{4, 2, 20, 10}, b{24, 2, 40, 10}, a_moved{5, 2, 21, 10}, over_a{10, 6, 22, 14};
    const PixelRect below_graph{4, 30, 20, 36};
    const std::vector<Case> cases = {
        {"texts that come back stay", {{a, 1}, {b, 2}}, {{a, 1}, {b, 2}}, true, {1, 2}},
        {"a new value beside a label", {{a, 1}, {b, 2}}, {{a, 1}, {b, 3}}, true, {1}},
        {"a text gone", {{a, 1}, {b, 2}}, {{b, 2}}, true, {2}},
        {"a text moved by a pixel", {{a, 1}}, {{a_moved, 1}}, true, {}},
        {"a text drawn over a left one first clears it", {{a, 1}, {b, 2}}, {{over_a, 4}, {b, 2}}, true, {2}},
        {"a left text met by an earlier element is drawn again", {{a, 1}}, {{over_a, 4}, {a, 1}}, true, {}},
        {"a mark over a left text that goes", {{a, 1}}, {{over_a, 0}}, false, {}},
        {"touching texts are not left", {{a, 1}, {over_a, 2}}, {{a, 1}, {over_a, 2}}, true, {}},
        {"a mark is never left", {{a, 0}}, {{a, 0}}, true, {}},
        {"nothing is left in the graph's rows", {{below_graph, 1}}, {{below_graph, 1}}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PixelBuffer layer(layer_width, layer_height);
        KeptLayer kept;
        for (const Element& e : c.before) {
            paint(layer, e.rect);
            note_drawn(&kept, e.rect, e.id);
        }
        kept.changed_rows.assign(layer_height, 0);
        // The graph's rows are the graph's own: they keep their pixels.
        clear_all_but_texts(kept, layer, graph_rows_from);
        kept.drawn.clear();
        kept.drawn_ids.clear();
        std::vector<std::uint64_t> left;
        {
            // Texts are drawn as text.cpp lays them, marks as the status strip draws its dot.
            Canvas canvas(layer);
            for (const Element& e : c.now) {
                if (e.id != 0 && take_left_text(&kept, e.id, e.rect)) {
                    left.push_back(e.id);
                } else {
                    if (e.id != 0)
                        clear_left_under(&kept, canvas, e.rect);
                    paint(layer, e.rect);
                }
                note_drawn(&kept, e.rect, e.id);
            }
        }
        ASSERT_EQ(clear_left_over(kept, layer), c.kept_whole);
        if (!c.kept_whole)
            continue;
        EXPECT_EQ(left, c.left);
        PixelBuffer anew(layer_width, layer_height);
        // The graph's rows still hold what was there before.
        for (const Element& e : c.before)
            if (e.rect.bottom > graph_rows_from)
                paint(anew,
                      {e.rect.left, std::max(e.rect.top, graph_rows_from), e.rect.right, e.rect.bottom});
        for (const Element& e : c.now)
            paint(anew, e.rect);
        EXPECT_EQ(layer.bytes, anew.bytes);
    }
}

}  // namespace
}  // namespace tensimo
