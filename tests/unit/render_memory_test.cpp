// What a render thread keeps between frames stays bounded however many
// readings go by: a new reading brings new value texts, and the text cache
// must let the old ones go by their size, not only by their number.

#include <gtest/gtest.h>

#include "render/look/compose.hpp"
#include "render/fast/frame_caches.hpp"
#include "render_support.hpp"

namespace tensimo {
namespace {

std::size_t text_bytes(const FrameCaches& caches) {
    std::size_t bytes = 0;
    for (const auto& entry : caches.texts)
        bytes += entry.second.pixels.bytes.size();
    return bytes;
}

TEST(RenderMemory, TextCacheStaysSmallThroughNewValues) {
    // Large value fonts make each value's text a large buffer.
    const SourceSettings settings = test::host_settings([](obs_data_t* data) {
        for (const char* key : {"font_v", "font_a", "font_w"}) {
            obs_data_t* font = obs_data_create();
            obs_data_set_string(font, "face", "Segoe UI");
            obs_data_set_int(font, "size", 96);
            obs_data_set_obj(data, key, font);
            obs_data_release(font);
        }
    });
    FrameCaches caches;
    PixelBuffer layer;
    std::size_t most = 0;
    for (int step = 0; step < 120; ++step) {
        const RenderSnapshot snapshot{settings, test::fresh_reading(10 + 0.013 * step, 0.5 + 0.007 * step),
                                      test::wavy_history(100, 5)};
        compose_layer_into(snapshot, LayerMode::Foreground, 0, &caches, layer);
        // Animation ticks between readings, as the render thread draws them.
        for (int tick = 0; tick < 3; ++tick)
            compose_layer_into(snapshot, LayerMode::Background, 0.05 * tick, &caches, layer);
        most = std::max(most, text_bytes(caches));
    }
    EXPECT_LE(most, std::size_t{1536} * 1024) << "largest text cache seen, in bytes";
    EXPECT_GT(most, 0u);
}

}  // namespace
}  // namespace tensimo
