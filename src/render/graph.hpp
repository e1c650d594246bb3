#pragma once

#include <array>
#include <cstdint>
#include <deque>

#include "platform/canvas.hpp"
#include "render/text.hpp"
#include "source/settings.hpp"
#include "worker/reading.hpp"

namespace tensimo {

inline constexpr float plot_left = 75;
inline constexpr float plot_right = 885;
inline constexpr float plot_width = plot_right - plot_left;
inline constexpr float plot_height = 189;
// The rows from graph_top that the graph's panel, grid and labels fill.
inline constexpr int graph_backdrop_height = 252;

// The plot area of a graph whose panel starts at graph_top.
inline RectF plot_rect(int graph_top) {
    return {plot_left, static_cast<float>(graph_top + 30), plot_width, plot_height};
}

// One trace of the samples from t0 over `seconds`, scaled so that `scale` reaches
// the plot's top. Samples 3 s or more apart leave a gap.
void draw_trace(Surface& surface, const std::deque<HistorySample>& samples, Nanos t0, int seconds, RectF plot,
                Channel channel, double scale, std::uint32_t color);

// Panel, grid, labels, titles, traces and watermark. With caches, the backdrop
// is laid over its rows whole, replacing whatever they held.
void draw_graph(Surface& surface, const SourceSettings& settings, const History& history, int graph_top,
                const std::array<std::uint32_t, 3>& accents);

}  // namespace tensimo
