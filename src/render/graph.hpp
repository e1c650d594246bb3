#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/canvas.hpp"
#include "render/text.hpp"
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

// The points of one trace, in runs that a gap in the samples separates.
struct TracePoints {
    std::vector<PointF> points;
    std::vector<std::size_t> run_ends;  // one past the last point of each run

    void clear() {
        points.clear();
        run_ends.clear();
    }
};

// What the panel, grid, labels and titles of a graph are drawn from, and
// nothing else: it changes only with the settings and when a scale or the
// time base moves, so the render thread keeps them drawn under this key.
struct GraphBackdrop {
    std::uint32_t panel = 0;
    bool line_v = false;
    bool line_a = false;
    std::array<std::string, 5> left_labels;
    std::array<std::string, 5> right_labels;
    std::array<std::string, 7> time_labels;
    std::string voltage_title;
    std::string current_title;
    std::uint32_t voltage_color = 0;
    std::uint32_t current_color = 0;

    bool operator==(const GraphBackdrop&) const = default;
};

// All a graph shows apart from its traces, under them and over them, and
// where: what a layer that keeps the graph's rows between frames holds there
// away from the traces. Everything but the traces is drawn from it alone.
struct GraphGround {
    GraphBackdrop backdrop;
    bool watermark = false;
    int graph_top = 0;

    bool operator==(const GraphGround&) const = default;
};

// Panel, grid, labels, titles, traces and watermark. The fast painter lays its
// cached backdrop over the graph's rows, replacing whatever they held.
void draw_graph(Surface& surface, const SourceSettings& settings, const History& history, int graph_top,
                const std::array<std::uint32_t, 3>& accents);

}  // namespace tensimo
