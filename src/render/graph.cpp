#include "render/graph.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "i18n/translate.hpp"
#include "render/band_raster.hpp"
#include "render/colors.hpp"
#include "render/frame_caches.hpp"
#include "render/tiles.hpp"

namespace tensimo {
namespace {

constexpr Nanos second_ns = 1'000'000'000;
constexpr Nanos longest_joined_gap = 2'999'999'999;
constexpr std::uint32_t grid_color = 0x37829CB1;
constexpr std::uint32_t label_color = 0xFFBDCBD7;
constexpr std::uint32_t watermark_color = 0x1CAAC1D5;
constexpr float trace_width = 2;
constexpr const char* face = "Segoe UI";

double sample_value(const HistorySample& s, Channel channel) {
    return channel == channel_voltage ? s.voltage : s.current;
}

// First sample at or after t0; samples are in time order.
std::deque<HistorySample>::const_iterator window_start(const std::deque<HistorySample>& samples, Nanos t0) {
    return std::lower_bound(samples.begin(), samples.end(), t0,
                            [](const HistorySample& s, Nanos t) { return s.sampled_at < t; });
}

// Each trace column is sampled this many times; the band between samples is
// exact, so a smooth stroke comes out as the library's own within a level or
// two. Between samples a steep edge of the band is slanted by a part of a
// sample, an error that grows with its height: columns near steep pieces (a
// step, a spike, zigzags of noisy readings) take four times as many.
constexpr int smooth_samples_per_pixel = 4;
constexpr int steep_samples_per_pixel = 16;
constexpr float steep_slope = 8;
// The columns a piece reaches: the stroke's half width and its anti-aliasing.
constexpr float piece_reach = trace_width * 0.5f + 1;

// A dense smooth run keeps, per pixel column, its first, highest, lowest and
// last point in their order; the stroke through them covers nearly the same
// pixels. Steep zigzags are kept whole: there the dropped corners would show.
void thin(std::span<const PointF> run, std::vector<PointF>& kept) {
    kept.clear();
    std::size_t at = 0;
    while (at < run.size()) {
        const float column = std::floor(run[at].x);
        std::size_t end = at, low = at, high = at;
        while (end < run.size() && std::floor(run[end].x) == column) {
            if (run[end].y < run[low].y)
                low = end;
            if (run[end].y > run[high].y)
                high = end;
            ++end;
        }
        std::size_t last = run.size();
        for (std::size_t pick : {at, std::min(low, high), std::max(low, high), end - 1}) {
            if (pick != last)
                kept.push_back(run[pick]);
            last = pick;
        }
        at = end;
    }
}

// A run cut into stretches of columns, steep around its steep pieces and smooth
// elsewhere; each stretch is a band of its own over its own columns, so no
// pixel is counted twice and one step does not make the whole trace costly.
void stretches_of(const std::vector<PointF>& run, int width, std::vector<char>& steep,
                  std::vector<Stretch>& stretches) {
    stretches.clear();
    if (run.size() < 2)
        return;
    const auto column = [&](float x) {
        return static_cast<int>(std::clamp(x, 0.0f, static_cast<float>(width)));
    };
    const int left = column(std::floor(run.front().x - piece_reach));
    const int right = column(std::ceil(run.back().x + piece_reach));
    steep.assign(static_cast<std::size_t>(width), 0);
    for (std::size_t i = 1; i < run.size(); ++i) {
        const PointF a = run[i - 1], b = run[i];
        if (!(std::fabs(b.y - a.y) > steep_slope * std::fabs(b.x - a.x) + 1))
            continue;
        const int from = column(std::floor(std::min(a.x, b.x) - piece_reach));
        const int to = column(std::ceil(std::max(a.x, b.x) + piece_reach));
        std::fill(steep.begin() + from, steep.begin() + to, char{1});
    }
    for (int x = left; x < right;) {
        int end = x + 1;
        while (end < right && steep[static_cast<std::size_t>(end)] == steep[static_cast<std::size_t>(x)])
            ++end;
        stretches.push_back({x, end, steep[static_cast<std::size_t>(x)] != 0});
        x = end;
    }
}

// The points of a run that shape the columns [left, right): those within reach
// and one more on each side, so the cut ends lie outside the columns.
std::span<const PointF> points_for(const std::vector<PointF>& run, int left, int right) {
    const auto by_x = [](const PointF& p, float x) { return p.x < x; };
    auto from = std::lower_bound(run.begin(), run.end(), static_cast<float>(left) - piece_reach - 1, by_x);
    if (from != run.begin())
        --from;
    auto to = std::lower_bound(from, run.end(), static_cast<float>(right) + piece_reach + 1, by_x);
    if (to != run.end())
        ++to;
    return {from, to};
}

// The render thread's trace: the band each stretch of the stroke covers,
// computed directly instead of through thousands of stroked segments.
void draw_trace_bands(Surface& surface, const std::vector<std::vector<PointF>>& runs, std::uint32_t color) {
    FrameCaches& caches = *surface.caches;
    Canvas& canvas = surface.canvas;
    std::size_t used = 0;
    int left = canvas.width(), right = 0, top = canvas.height(), bottom = 0;
    for (const auto& run : runs) {
        stretches_of(run, canvas.width(), caches.steep_columns, caches.stretches);
        for (const Stretch& stretch : caches.stretches) {
            if (caches.bands.size() <= used)
                caches.bands.resize(used + 1);
            Band& band = caches.bands[used];
            const std::span<const PointF> points = points_for(run, stretch.left, stretch.right);
            if (stretch.steep) {
                stroke_band(points, trace_width, steep_samples_per_pixel, stretch.left, stretch.right, band);
            } else {
                thin(points, caches.points);
                stroke_band(caches.points, trace_width, smooth_samples_per_pixel, stretch.left, stretch.right,
                            band);
            }
            const RowRange rows = band_rows(band, 0, canvas.height());
            if (band.top.empty() || rows.first >= rows.last)
                continue;
            ++used;
            const auto columns =
                static_cast<int>(std::lround(static_cast<float>(band.top.size() - 1) * band.step));
            left = std::min(left, static_cast<int>(band.first_x));
            right = std::max(right, static_cast<int>(band.first_x) + columns);
            top = std::min(top, rows.first);
            bottom = std::max(bottom, rows.last);
        }
    }
    if (left >= right || top >= bottom)
        return;
    fill_bands(canvas, {caches.bands.data(), used}, left, right, {top, bottom}, color, caches.coverage);
}

void add_run(Path& path, const std::vector<PointF>& run) {
    if (run.size() < 2)
        return;
    path.move_to(run.front());
    for (std::size_t i = 1; i < run.size(); ++i)
        path.line_to(run[i]);
}

}  // namespace

void draw_trace(Surface& surface, const std::deque<HistorySample>& samples, Nanos t0, int seconds, RectF plot,
                Channel channel, double scale, std::uint32_t color) {
    const double bottom = static_cast<double>(plot.y) + plot.h;
    std::vector<std::vector<PointF>> runs(1);
    Nanos previous = 0;
    for (auto it = window_start(samples, t0); it != samples.end(); ++it) {
        const Nanos t = it->sampled_at;
        const double x = static_cast<double>(t - t0) / second_ns / seconds * plot.w + plot.x;
        const double y = bottom - plot.h * sample_value(*it, channel) / scale;
        if (!runs.back().empty() && t - previous > longest_joined_gap)
            runs.emplace_back();
        runs.back().push_back({static_cast<float>(x), static_cast<float>(y)});
        previous = t;
    }
    if (surface.caches) {
        draw_trace_bands(surface, runs, color);
        return;
    }
    Path path;
    for (const auto& run : runs)
        add_run(path, run);
    if (!path.steps.empty())
        surface.canvas.stroke_path(path, trace_width, color);
}

namespace {

// What the panel, grid, labels and titles of a graph are drawn from; it changes
// only with the settings and when a scale or the time base moves.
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

    std::string key() const {
        char numbers[64];
        std::snprintf(numbers, sizeof numbers, "%08X|%d%d|%08X|%08X|", panel, line_v, line_a, voltage_color,
                      current_color);
        std::string text = numbers;
        for (const auto* labels : {&left_labels[0], &right_labels[0]})
            for (int i = 0; i < 5; ++i)
                text += labels[i] + '|';
        for (const std::string& label : time_labels)
            text += label + '|';
        return text + voltage_title + '|' + current_title;
    }
};

void draw_backdrop(Surface& surface, const GraphBackdrop& b, int graph_top) {
    Canvas& canvas = surface.canvas;
    canvas.fill_rect({10, static_cast<float>(graph_top), 940, graph_backdrop_height}, Paint::solid(b.panel));
    const RectF plot = plot_rect(graph_top);
    const double top = plot.y, bottom = static_cast<double>(plot.y) + plot.h;
    for (int k = 0; k <= 4; ++k) {
        const auto y = static_cast<float>(bottom - k * (bottom - top) * 0.25);
        canvas.stroke_line({plot_left, y}, {plot_right, y}, 1, grid_color);
        const auto i = static_cast<std::size_t>(k);
        if (b.line_v)
            draw_text(surface, b.left_labels[i], face, 11, 0, label_color, {17, y - 8, 55, 20});
        if (b.line_a)
            draw_text(surface, b.right_labels[i], face, 11, 0, label_color, {892, y - 8, 57, 20});
    }
    for (int j = 0; j <= 6; ++j) {
        const float x = static_cast<float>(j) * plot_width / 6 + plot_left;
        canvas.stroke_line({x, plot.y}, {x, plot.y + plot.h}, 1, grid_color);
        draw_text(surface, b.time_labels[static_cast<std::size_t>(j)], face, 11, 0, label_color,
                  {x - 18, plot.y + plot.h + 6, 54, 20});
    }
    const auto title_top = static_cast<float>(graph_top + 7);
    if (b.line_v)
        draw_text(surface, b.voltage_title, face, 12, 0, b.voltage_color, {75, title_top, 200, 22});
    if (b.line_a)
        draw_text(surface, b.current_title, face, 12, 0, b.current_color, {795, title_top, 110, 22});
}

// The render thread draws the backdrop once into a buffer as wide as the frame
// and places it at whole rows, so it looks the same as drawn in place; it lies
// on rows nothing else was drawn on yet, so laying it down is a plain copy.
void draw_cached_backdrop(Surface& surface, const GraphBackdrop& backdrop, int graph_top) {
    FrameCaches& caches = *surface.caches;
    std::string key = backdrop.key();
    if (key != caches.backdrop_key || caches.backdrop.width != surface.canvas.width()) {
        caches.backdrop = PixelBuffer(surface.canvas.width(), graph_backdrop_height);
        Canvas canvas(caches.backdrop);
        Surface local{canvas, surface.caches};
        draw_backdrop(local, backdrop, 0);
        caches.backdrop_key = std::move(key);
    }
    surface.canvas.copy_pixels(caches.backdrop, 0, graph_top);
}

}  // namespace

void draw_graph(Surface& surface, const SourceSettings& settings, const History& history, int graph_top,
                const std::array<std::uint32_t, 3>& accents) {
    const std::uint32_t bg = host_to_argb(settings.background);
    const auto panel_alpha = alpha_of(bg) * static_cast<std::uint32_t>(settings.plot_opacity) / 100;

    const auto& samples = history.samples;
    const Nanos end = samples.empty() ? history.started_at : samples.back().sampled_at;
    const Nanos t0 = std::max(history.started_at, end - settings.seconds * second_ns);

    double v_max = 0.1, a_max = 0.001;
    for (auto it = window_start(samples, t0); it != samples.end(); ++it) {
        v_max = std::max(v_max, it->voltage);
        a_max = std::max(a_max, it->current);
    }
    v_max *= 1.15;
    a_max *= 1.15;

    GraphBackdrop backdrop;
    backdrop.panel = with_alpha(bg, panel_alpha);
    backdrop.line_v = settings.line_v;
    backdrop.line_a = settings.line_a;
    for (std::size_t k = 0; k <= 4; ++k) {
        const auto step = static_cast<double>(k) * 0.25;
        if (settings.line_v)
            backdrop.left_labels[k] = format_value(step * v_max, 2, "", false);
        if (settings.line_a)
            backdrop.right_labels[k] = format_value(step * a_max, a_max < 0.01 ? 4 : 3, "", false);
    }
    const Nanos base = (t0 - history.started_at) / second_ns;
    for (int j = 0; j <= 6; ++j)
        backdrop.time_labels[static_cast<std::size_t>(j)] =
            std::to_string(base + (j * settings.seconds) / 6) + " s";
    if (settings.line_v)
        backdrop.voltage_title = translate(settings.language, "Napięcie [V]");
    if (settings.line_a)
        backdrop.current_title = translate(settings.language, "Prąd [A]");
    backdrop.voltage_color = accents[0];
    backdrop.current_color = accents[1];
    if (surface.caches)
        draw_cached_backdrop(surface, backdrop, graph_top);
    else
        draw_backdrop(surface, backdrop, graph_top);

    const RectF plot = plot_rect(graph_top);
    const double top = plot.y, bottom = static_cast<double>(plot.y) + plot.h;
    if (settings.line_v)
        draw_trace(surface, samples, t0, settings.seconds, plot, channel_voltage, v_max, accents[0]);
    if (settings.line_a)
        draw_trace(surface, samples, t0, settings.seconds, plot, channel_current, a_max, accents[1]);

    if (settings.watermark)
        draw_text(surface, "Tensimo", face, 64, 0, watermark_color,
                  {330, static_cast<float>(top + (bottom - top) * 0.5 - 39), 320, 82});
}

}  // namespace tensimo
