#include "render/look/graph.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "i18n/translate.hpp"
#include "render/fast/band_raster.hpp"
#include "render/look/colors.hpp"
#include "render/fast/frame_caches.hpp"
#include "render/fast/pixel_layers.hpp"
#include "render/look/tiles.hpp"
#include "render/fast/whole_numbers.hpp"
#include "types/messages.hpp"

namespace tensimo {
namespace {

constexpr Nanos second_ns = 1'000'000'000;
// Samples further apart than a reading stays fresh show the gap instead of a line across it.
constexpr Nanos longest_joined_gap = stale_after;
constexpr std::uint32_t grid_color = 0x37829CB1;
constexpr std::uint32_t label_color = 0xFFBDCBD7;
constexpr std::uint32_t watermark_color = 0x1CAAC1D5;
constexpr float trace_width = 2;
constexpr const char* face = "Segoe UI";

// Where traces may draw: the graph's panel. A reading below zero is drawn
// below the plot's bottom as it is, but nothing of a trace ever leaves the
// panel onto the tiles, the status line or past the frame.
PixelRect trace_clip(int graph_top) { return {10, graph_top, 950, graph_top + graph_backdrop_height}; }

double sample_value(const HistorySample& s, Channel channel) {
    return channel == channel_voltage ? s.voltage : s.current;
}

// First sample at or after t0; samples are in time order.
HistorySamples::const_iterator window_start(const HistorySamples& samples, Nanos t0) {
    return std::lower_bound(samples.begin(), samples.end(), t0,
                            [](const HistorySample& s, Nanos t) { return s.sampled_at < t; });
}

template <typename Visit>
void for_each_run(const TracePoints& trace, Visit visit) {
    const std::span<const PointF> points = trace.points;
    std::size_t start = 0;
    for (std::size_t end : trace.run_ends) {
        visit(points.subspan(start, end - start));
        start = end;
    }
}

// Each trace column is sampled this many times; the band between samples is
// exact, so a smooth stroke comes out as the library's own within a level or
// two. Between samples a steep edge of the band is slanted by a part of a
// sample, an error that grows with its height: columns near steep pieces (a
// step, a spike, zigzags of noisy readings) take four times as many. A piece
// nearly straight down (to a reading far off the scale) would be slanted along
// all of its height: its columns take four times as many again.
constexpr int smooth_samples_per_pixel = 4;
constexpr int steep_samples_per_pixel = 16;
constexpr int sheer_samples_per_pixel = 64;
constexpr float steep_slope = 8;
constexpr float sheer_slope = 1024;
// The columns a piece reaches: the stroke's half width and its anti-aliasing.
constexpr float piece_reach = trace_width * 0.5f + 1;

// A dense smooth run keeps, per pixel column, its first, highest, lowest and
// last point in their order; the stroke through them covers nearly the same
// pixels. Steep zigzags are kept whole: there the dropped corners would show.
void thin(std::span<const PointF> run, std::vector<PointF>& kept) {
    kept.clear();
    std::size_t at = 0;
    while (at < run.size()) {
        const int column = floor_int(run[at].x);
        std::size_t end = at, low = at, high = at;
        while (end < run.size() && floor_int(run[end].x) == column) {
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

// A run cut into stretches of columns, sampled finely around its steep pieces
// and coarsely elsewhere; each stretch is a band of its own over its own
// columns, so no pixel is counted twice and one step does not make the whole
// trace costly.
void stretches_of(std::span<const PointF> run, int width, PixelRect clip, std::vector<int>& samples,
                  std::vector<Stretch>& stretches) {
    stretches.clear();
    if (run.size() < 2)
        return;
    const auto first_column = static_cast<float>(std::clamp(clip.left, 0, width));
    const auto last_column = static_cast<float>(std::clamp(clip.right, 0, width));
    const auto column = [&](float x) { return static_cast<int>(std::clamp(x, first_column, last_column)); };
    const int left = column(std::floor(run.front().x - piece_reach));
    const int right = column(std::ceil(run.back().x + piece_reach));
    samples.assign(static_cast<std::size_t>(width), smooth_samples_per_pixel);
    for (std::size_t i = 1; i < run.size(); ++i) {
        const PointF a = run[i - 1], b = run[i];
        const float rise = std::fabs(b.y - a.y), run_x = std::fabs(b.x - a.x);
        if (!(rise > steep_slope * run_x + 1))
            continue;
        const int per_pixel =
            rise > sheer_slope * run_x + 1 ? sheer_samples_per_pixel : steep_samples_per_pixel;
        const int from = column(std::floor(std::min(a.x, b.x) - piece_reach));
        const int to = column(std::ceil(std::max(a.x, b.x) + piece_reach));
        for (int x = from; x < to; ++x)
            samples[static_cast<std::size_t>(x)] = std::max(samples[static_cast<std::size_t>(x)], per_pixel);
    }
    for (int x = left; x < right;) {
        const int per_pixel = samples[static_cast<std::size_t>(x)];
        int end = x + 1;
        while (end < right && samples[static_cast<std::size_t>(end)] == per_pixel)
            ++end;
        stretches.push_back({x, end, per_pixel});
        x = end;
    }
}

// The points of a run that shape the columns [left, right): those within reach
// and one more on each side, so the cut ends lie outside the columns.
std::span<const PointF> points_for(std::span<const PointF> run, int left, int right) {
    const auto by_x = [](const PointF& p, float x) { return p.x < x; };
    auto from = std::lower_bound(run.begin(), run.end(), static_cast<float>(left) - piece_reach - 1, by_x);
    if (from != run.begin())
        --from;
    auto to = std::lower_bound(from, run.end(), static_cast<float>(right) + piece_reach + 1, by_x);
    if (to != run.end())
        ++to;
    return run.subspan(static_cast<std::size_t>(from - run.begin()), static_cast<std::size_t>(to - from));
}

// The render thread's trace: the band each stretch of the stroke covers,
// computed directly instead of through thousands of stroked segments.
void draw_trace_bands(Surface& surface, const TracePoints& trace, std::uint32_t color, PixelRect clip) {
    FrameCaches& caches = *surface.caches;
    Canvas& canvas = surface.canvas;
    std::size_t used = 0;
    int left = canvas.width(), right = 0, top = canvas.height(), bottom = 0;
    const int clip_top = std::clamp(clip.top, 0, canvas.height());
    const int clip_bottom = std::clamp(clip.bottom, 0, canvas.height());
    for_each_run(trace, [&](std::span<const PointF> run) {
        stretches_of(run, canvas.width(), clip, caches.column_samples, caches.stretches);
        for (const Stretch& stretch : caches.stretches) {
            if (caches.bands.size() <= used)
                caches.bands.resize(used + 1);
            Band& band = caches.bands[used];
            const std::span<const PointF> points = points_for(run, stretch.left, stretch.right);
            if (stretch.samples_per_pixel > smooth_samples_per_pixel) {
                stroke_band(points, trace_width, stretch.samples_per_pixel, stretch.left, stretch.right,
                            band);
            } else {
                thin(points, caches.points);
                stroke_band(caches.points, trace_width, stretch.samples_per_pixel, stretch.left,
                            stretch.right, band);
            }
            const RowRange rows = band_rows(band, clip_top, clip_bottom);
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
    });
    if (left >= right || top >= bottom)
        return;
    paint_bands(canvas, {caches.bands.data(), used}, left, right, {top, bottom}, color, caches.columns);
}

void add_run(Path& path, std::span<const PointF> run) {
    if (run.size() < 2)
        return;
    path.move_to(run.front());
    for (std::size_t i = 1; i < run.size(); ++i)
        path.line_to(run[i]);
}

// The trace of the samples from t0 over `seconds`, scaled so that `scale` reaches
// the plot's top. Samples 3 s or more apart leave a gap. A line to a sample off
// the scale is cut, in double precision, where it crosses rows a little beyond
// the clip, and goes on along them: what shows keeps its exact course, and no
// coordinate grows past what float and the drawing library hold.
void trace_points(const HistorySamples& samples, Nanos t0, int seconds, RectF plot, PixelRect clip,
                  Channel channel, double scale, TracePoints& trace) {
    trace.clear();
    const double x_per_ns = plot.w / (static_cast<double>(seconds) * second_ns);
    const double y_per_unit = plot.h / scale;
    const double bottom = static_cast<double>(plot.y) + plot.h;
    // Nothing of a stroke reaches into the clip from these rows.
    const double cut_top = clip.top - piece_reach - 2, cut_bottom = clip.bottom + piece_reach + 2;
    // Beyond this the distance no longer shows in a line's course; infinities would not subtract.
    constexpr double far = 1e12;
    const auto add = [&](double x, double y) {
        trace.points.push_back({static_cast<float>(x), static_cast<float>(y)});
    };
    Nanos previous = 0;
    double previous_x = 0, previous_y = 0;
    for (auto it = window_start(samples, t0); it != samples.end(); ++it) {
        const double value_y = bottom - y_per_unit * sample_value(*it, channel);
        if (std::isnan(value_y))
            continue;  // no place on the plot at all
        const double y = std::clamp(value_y, cut_top - far, cut_bottom + far);
        const double x = static_cast<double>(it->sampled_at - t0) * x_per_ns + plot.x;
        const Nanos t = it->sampled_at;
        const bool joined = !trace.points.empty() && t - previous <= longest_joined_gap;
        if (!trace.points.empty() && !joined)
            trace.run_ends.push_back(trace.points.size());
        const auto crosses = [&](double cut) { return (previous_y - cut) * (y - cut) < 0; };
        // Lines seldom cross the cut rows: both are asked at once, with no branch on the line's direction.
        const bool top_crossed = crosses(cut_top), bottom_crossed = crosses(cut_bottom);
        if (joined && (top_crossed || bottom_crossed)) {
            const std::array<double, 2> cuts =
                previous_y < y ? std::array{cut_top, cut_bottom} : std::array{cut_bottom, cut_top};
            for (const double cut : cuts)
                if (crosses(cut))
                    add(previous_x + (x - previous_x) * ((cut - previous_y) / (y - previous_y)), cut);
        }
        add(x, std::clamp(y, cut_top, cut_bottom));
        previous = t;
        previous_x = x;
        previous_y = y;
    }
    if (!trace.points.empty())
        trace.run_ends.push_back(trace.points.size());
}

void draw_trace(Surface& surface, const TracePoints& trace, std::uint32_t color, PixelRect clip) {
    if (painter_of(surface) == Painter::fast) {
        draw_trace_bands(surface, trace, color, clip);
        return;
    }
    Path path;
    for_each_run(trace, [&](std::span<const PointF> run) { add_run(path, run); });
    if (path.steps.empty())
        return;
    surface.canvas.push_clip(RectF{static_cast<float>(clip.left), static_cast<float>(clip.top),
                                   static_cast<float>(clip.right - clip.left),
                                   static_cast<float>(clip.bottom - clip.top)});
    surface.canvas.stroke_path(path, trace_width, color);
    surface.canvas.pop_clip();
}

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

// Over the traces, in the middle of the plot.
void draw_watermark(Surface& surface, const GraphGround& ground) {
    if (!ground.watermark)
        return;
    const RectF plot = plot_rect(ground.graph_top);
    const double top = plot.y, bottom = static_cast<double>(plot.y) + plot.h;
    const RectF box{330, static_cast<float>(top + (bottom - top) * 0.5 - 39), 320, 82};
    draw_text(surface, "Tensimo", face, 64, 0, watermark_color, box);
}

// The rows a trace's stroke can reach, marked per backdrop row.
void mark_trace_rows(const TracePoints& trace, int graph_top, std::vector<char>& rows) {
    float low = std::numeric_limits<float>::infinity(), high = -low;
    for (const PointF& p : trace.points)
        if (std::isfinite(p.x) && std::isfinite(p.y)) {
            low = std::min(low, p.y);
            high = std::max(high, p.y);
        }
    if (!(low <= high))
        return;
    const auto row = [&](float y) {
        return static_cast<std::ptrdiff_t>(
            std::clamp(y - static_cast<float>(graph_top), 0.0f, static_cast<float>(rows.size())));
    };
    std::fill(rows.begin() + row(std::floor(low - piece_reach)),
              rows.begin() + row(std::ceil(high + piece_reach)), char{1});
}

// Calls visit(first, last) for each stretch of marked rows.
template <typename Visit>
void for_each_marked(const std::vector<char>& rows, Visit visit) {
    const int count = static_cast<int>(rows.size());
    for (int first = 0; first < count;) {
        if (!rows[static_cast<std::size_t>(first)]) {
            ++first;
            continue;
        }
        int last = first + 1;
        while (last < count && rows[static_cast<std::size_t>(last)])
            ++last;
        visit(first, last);
        first = last;
    }
}

// The render thread keeps the backdrop as its distinct rows and lays it at
// whole rows, where nothing else was drawn yet, so laying it down is a plain
// copy. When it changes it is drawn anew in place, on the rows it is laid on
// anyway (cleared first): no picture of its own is allocated for it, and as it
// is drawn at the same sub-pixel offsets it looks the same as drawn apart and
// copied. A kept layer whose graph rows hold the same ground (backdrop,
// watermark and place) gets only the rows that traces covered before or cover
// now (`rows` on the way in), and `rows` tells which were laid; false when it
// was laid whole.
bool lay_cached_backdrop(Surface& surface, const GraphGround& ground, std::vector<char>& rows) {
    FrameCaches& caches = *surface.caches;
    Canvas& canvas = surface.canvas;
    const int graph_top = ground.graph_top;
    bool drawn_in_place = false;
    if (caches.backdrop_key != ground.backdrop || caches.backdrop.rows.width != canvas.width()) {
        int x0 = 0, x1 = canvas.width(), y0 = graph_top, y1 = graph_top + graph_backdrop_height, stride = 0;
        std::uint32_t* pixels = canvas.direct_pixels(x0, x1, y0, y1, stride);
        // A frame holds the graph's rows whole; were it cut short, the backdrop would be drawn, not kept.
        const bool whole = pixels && x0 == 0 && x1 == canvas.width() && y0 == graph_top &&
                           y1 == graph_top + graph_backdrop_height;
        if (whole)
            for (int y = y0; y < y1; ++y)
                std::fill_n(pixels + static_cast<std::ptrdiff_t>(y) * stride, x1, std::uint32_t{0});
        // The backdrop's texts are the backdrop's, not marks of a kept layer.
        Surface local{canvas, surface.caches};
        draw_backdrop(local, ground.backdrop, graph_top);
        caches.backdrop_key.reset();
        pixels = canvas.direct_pixels(x0, x1, y0, y1, stride);
        if (whole) {
            keep_distinct_rows(pixels + static_cast<std::ptrdiff_t>(graph_top) * stride, stride, x1,
                               graph_backdrop_height, caches.backdrop);
            caches.backdrop_key = ground.backdrop;
        }
        drawn_in_place = true;
    }
    KeptLayer* kept = surface.kept;
    const bool partial = !drawn_in_place && kept && kept->holds_previous && kept->ground == ground &&
                         kept->rows_over_backdrop.size() == rows.size();
    if (kept) {
        kept->ground = ground;
        if (partial) {
            // The rows to lay: those of the traces before and now; the kept ones become those of now.
            for (std::size_t r = 0; r < rows.size(); ++r) {
                const char now = rows[r];
                rows[r] |= kept->rows_over_backdrop[r];
                kept->rows_over_backdrop[r] = now;
            }
        } else {
            kept->rows_over_backdrop = rows;
        }
    }
    if (!partial) {
        if (!drawn_in_place)
            canvas.copy_rows(caches.backdrop, 0, graph_backdrop_height, 0, graph_top);
        std::fill(rows.begin(), rows.end(), char{1});
    } else {
        for_each_marked(
            rows, [&](int first, int last) { canvas.copy_rows(caches.backdrop, first, last, 0, graph_top); });
    }
    if (kept && kept->changed_rows.size() >= static_cast<std::size_t>(graph_top) + rows.size())
        for (std::size_t r = 0; r < rows.size(); ++r)
            kept->changed_rows[static_cast<std::size_t>(graph_top) + r] |= rows[r];
    return !partial;
}

// Each axis ends above its peak by its own share, so two steady traces (a supply in
// constant voltage into a fixed load) lie apart: the voltage at 87 % of the plot's
// height, the current at 62.5 %. Both stay in the upper half, using most of the axis.
constexpr double voltage_headroom = 1.15;
constexpr double current_headroom = 1.6;

// All of the graph but its traces, from the settings and the window's scales.
GraphGround graph_ground(const SourceSettings& settings, double v_max, double a_max, Nanos base,
                         const std::array<std::uint32_t, 3>& accents, int graph_top) {
    const std::uint32_t bg = host_to_argb(settings.background);
    const auto panel_alpha = alpha_of(bg) * static_cast<std::uint32_t>(settings.plot_opacity) / 100;
    GraphGround ground;
    GraphBackdrop& backdrop = ground.backdrop;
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
    for (int j = 0; j <= 6; ++j)
        backdrop.time_labels[static_cast<std::size_t>(j)] =
            std::to_string(base + (j * settings.seconds) / 6) + " s";
    if (settings.line_v)
        backdrop.voltage_title = translate(settings.language, messages::voltage_axis);
    if (settings.line_a)
        backdrop.current_title = translate(settings.language, messages::current_axis);
    backdrop.voltage_color = accents[0];
    backdrop.current_color = accents[1];
    ground.watermark = settings.watermark;
    ground.graph_top = graph_top;
    return ground;
}

}  // namespace

void draw_graph(Surface& surface, const SourceSettings& settings, const History& history, int graph_top,
                const std::array<std::uint32_t, 3>& accents) {
    const auto& samples = history.samples;
    const Nanos end = samples.empty() ? history.started_at : samples.back().sampled_at;
    const Nanos t0 = std::max(history.started_at, end - settings.seconds * second_ns);

    double v_max = 0.1, a_max = 0.001;
    for (auto it = window_start(samples, t0); it != samples.end(); ++it) {
        v_max = std::max(v_max, it->voltage);
        a_max = std::max(a_max, it->current);
    }
    v_max *= voltage_headroom;
    a_max *= current_headroom;

    const Nanos base = (t0 - history.started_at) / second_ns;
    const GraphGround ground = graph_ground(settings, v_max, a_max, base, accents, graph_top);
    const RectF plot = plot_rect(graph_top);
    const PixelRect clip = trace_clip(graph_top);
    std::array<TracePoints, 2> local_traces;
    const Painter painter = painter_of(surface);
    std::array<TracePoints, 2>& traces = painter == Painter::fast ? surface.caches->traces : local_traces;
    const std::array<bool, 2> shown = {settings.line_v, settings.line_a};
    const std::array<double, 2> scales = {v_max, a_max};
    for (std::size_t c = 0; c < 2; ++c) {
        traces[c].clear();
        if (shown[c])
            trace_points(samples, t0, settings.seconds, plot, clip, static_cast<Channel>(c), scales[c],
                         traces[c]);
    }
    if (painter == Painter::reference) {
        draw_backdrop(surface, ground.backdrop, graph_top);
        for (std::size_t c = 0; c < 2; ++c)
            draw_trace(surface, traces[c], accents[c], clip);
        draw_watermark(surface, ground);
        return;
    }
    std::vector<char>& rows = surface.caches->trace_rows;
    rows.assign(graph_backdrop_height, 0);
    for (const TracePoints& trace : traces)
        mark_trace_rows(trace, graph_top, rows);
    const bool whole = lay_cached_backdrop(surface, ground, rows);
    for (std::size_t c = 0; c < 2; ++c)
        draw_trace(surface, traces[c], accents[c], clip);
    if (whole) {
        draw_watermark(surface, ground);
        return;
    }
    // Elsewhere what lies over the traces is in the kept layer already.
    for_each_marked(rows, [&](int first, int last) {
        surface.canvas.push_clip({0, static_cast<float>(graph_top + first),
                                  static_cast<float>(surface.canvas.width()),
                                  static_cast<float>(last - first)});
        draw_watermark(surface, ground);
        surface.canvas.pop_clip();
    });
}

}  // namespace tensimo
