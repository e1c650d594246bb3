#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/canvas.hpp"
#include "render/look/text.hpp"
#include "types/reading.hpp"
#include "types/settings.hpp"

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

// Panel, grid, labels, titles, traces and watermark. The fast painter lays its
// cached backdrop over the graph's rows, replacing whatever they held.
void draw_graph(Surface& surface, const SourceSettings& settings, const History& history, int graph_top,
                const std::array<std::uint32_t, 3>& accents);

}  // namespace tensimo
