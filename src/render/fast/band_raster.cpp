// The fast painter's graph traces, by per-column coverage of bands. A stroke
// becomes a band: at each sample abscissa (several per pixel column) the one
// interval it covers there, exact for its rectangles and round joins; between
// samples the band's edges are straight. Each pixel column then sums, row by
// row, the exact area between those straight edges: a row crossed by an edge
// gets its mean part, the rows below the top edge down to the bottom one get
// a running count. Bands that meet add up (more than 1 counts as 1), and a
// pixel takes the colour through coverage_level's 8-bit level with
// pixel_blend.hpp's rounding, premultiplied BGRA. Approximated: the slant of
// a steep edge between samples (the graph samples steep columns more finely)
// and the flat ends, cut at the last sample. RenderBand.* holds the areas to
// the exact ones; RenderPixels.FastPathMatchesPlainDrawing holds the traces to
// the reference painter's strokes. Where four samples are worked at once (a
// piece's rectangle, a column of four samples a pixel) each lane does the
// scalar way's float operations, and each row's sums take their terms in the
// pieces' order, so the pixels come out the same to the bit.

#include "render/fast/band_raster.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

#include "render/fast/four_lanes.hpp"
#include "render/fast/pixels/pixel_blend.hpp"
#include "render/fast/whole_numbers.hpp"

namespace tensimo {
namespace {

static_assert(std::numeric_limits<float>::has_quiet_NaN, "an empty sample is NaN");
constexpr float empty = std::numeric_limits<float>::quiet_NaN();

// One straight piece of a stroke: the rectangle along it, and the round join
// at its end when another piece follows.
struct Piece {
    float x0, y0, x1, y1;
    float c, s;  // unit direction, c >= 0
    float length;
    bool joined;
};

// The finite points: the caller's own when all are (as a trace's always
// are), else the copy in `kept`.
std::span<const PointF> finite_points(std::span<const PointF> points, std::vector<PointF>& kept) {
    const auto finite = [](const PointF& p) { return std::isfinite(p.x) && std::isfinite(p.y); };
    if (std::all_of(points.begin(), points.end(), finite))
        return points;
    kept.clear();
    kept.reserve(points.size());
    std::copy_if(points.begin(), points.end(), std::back_inserter(kept), finite);
    return kept;
}

// The piece from point i to point i + 1, joined when another one follows.
[[gnu::always_inline]] inline Piece piece_of(std::span<const PointF> points, std::size_t i) {
    const PointF a = points[i], b = points[i + 1];
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    Piece p{a.x, a.y, b.x, b.y, 0, 0, length, i + 2 < points.size()};
    if (length > 0) {
        p.c = dx / length;
        p.s = dy / length;
    }
    return p;
}

// Columns [first, last) that a shape reaching from x_low to x_high can touch, within [left, right).
std::pair<int, int> columns(float x_low, float x_high, int left, int right) {
    const float first = std::max(static_cast<float>(left), std::floor(x_low) - 1);
    const float last = std::min(static_cast<float>(right), std::ceil(x_high) + 1);
    if (!(first < last))
        return {0, 0};
    return {static_cast<int>(first), static_cast<int>(last)};
}

// Sizes the band for its columns with every sample at `top` and `bottom`.
void start_band(Band& band, int first_column, int last_column, int per_pixel, float top, float bottom) {
    band.step = 1.0f / static_cast<float>(per_pixel);
    band.first_x = static_cast<float>(first_column);
    if (last_column <= first_column) {
        band.clear();
        return;
    }
    const auto count = static_cast<std::size_t>((last_column - first_column) * per_pixel + 1);
    band.top.assign(count, top);
    band.bottom.assign(count, bottom);
}

// Mean over a straight piece of an edge, going from a to b (relative to a row's
// top), of how much of that row lies above the edge: clamp(edge, 0, 1).
float mean_cover(float a, float b) {
    const auto antiderivative = [](float y) { return y <= 0 ? 0.0f : y < 1 ? y * y * 0.5f : y - 0.5f; };
    if (std::fabs(b - a) < 1e-3f)
        return std::clamp((a + b) * 0.5f, 0.0f, 1.0f);
    return (antiderivative(b) - antiderivative(a)) / (b - a);
}

}  // namespace

void stroke_band(std::span<const PointF> points, float width, int per_pixel, int left, int right,
                 Band& band) {
    std::vector<PointF> copy;
    const std::span<const PointF> kept = finite_points(points, copy);
    if (kept.size() < 2 || per_pixel <= 0) {
        band.clear();
        return;
    }
    const float r = width * 0.5f;
    const auto [first_column, last_column] = columns(kept.front().x - r, kept.back().x + r, left, right);
    constexpr float far = 1e30f;
    start_band(band, first_column, last_column, per_pixel, far, -far);
    if (band.top.empty())
        return;
    const auto last_sample = static_cast<std::ptrdiff_t>(band.top.size()) - 1;
    // The samples from x_low to x_high (clamped to the band and to the stroke's flat ends).
    const auto samples = [&, per_sample = static_cast<float>(per_pixel)](float x_low, float x_high) {
        const int from = ceil_int(std::clamp((x_low - band.first_x) * per_sample, -1.0f, 1e9f));
        const int to = floor_int(std::clamp((x_high - band.first_x) * per_sample, -1.0f, 1e9f));
        return std::pair{static_cast<std::ptrdiff_t>(std::max(0, from)),
                         std::min(last_sample, static_cast<std::ptrdiff_t>(to))};
    };
    const float first_x = band.first_x, step = band.step;
    float* top = band.top.data();
    float* bottom = band.bottom.data();
    const std::size_t pieces = kept.size() - 1;
    Piece next = piece_of(kept, 0);
    for (std::size_t i = 0; i < pieces; ++i) {
        const Piece p = next;
        if (p.joined)
            next = piece_of(kept, i + 1);
        if (p.length > 0) {
            // The rectangle's edges as lines y = a + b (x - x0): across the piece
            // (|c (y - y0) - s u| <= r) and along it (0 <= c u + s (y - y0) <= length).
            float low_a = -far, low_b = 0, high_a = far, high_b = 0;
            float x_low = p.x0 - r * std::fabs(p.s), x_high = p.x1 + r * std::fabs(p.s);
            if (p.c > 1e-6f) {
                const float across = 1.0f / p.c;
                low_a = p.y0 - r * across;
                high_a = p.y0 + r * across;
                low_b = high_b = p.s * across;
            }
            float cap_low_a = -far, cap_high_a = far, cap_b = 0;
            if (std::fabs(p.s) > 1e-6f) {
                const float along = 1.0f / p.s;
                cap_b = -p.c * along;
                cap_low_a = p.y0;
                cap_high_a = p.y0 + p.length * along;
                if (p.s < 0)
                    std::swap(cap_low_a, cap_high_a);
            } else {
                x_low = p.x0;
                x_high = p.x1;
            }
            const auto [from, to] = samples(x_low, x_high);
            const float x0 = p.x0;
            std::ptrdiff_t k = from;
            // Four samples at a time while the band has them, the same
            // operations lane by lane; those past `to` are left as they are.
            for (; k <= to && k + 3 <= last_sample; k += 4) {
                const FourInts lane = FourInts{0, 1, 2, 3} + static_cast<std::int32_t>(k);
                const FourFloats u = first_x + __builtin_convertvector(lane, FourFloats) * step - x0;
                const FourFloats low_edge = low_a + low_b * u, low_cap = cap_low_a + cap_b * u;
                const FourFloats high_edge = high_a + high_b * u, high_cap = cap_high_a + cap_b * u;
                const FourFloats low = low_edge < low_cap ? low_cap : low_edge;       // std::max
                const FourFloats high = high_cap < high_edge ? high_cap : high_edge;  // std::min
                const FourInts inside = (low <= high) & (lane <= static_cast<std::int32_t>(to));
                FourFloats t = four_at(top + k), b = four_at(bottom + k);
                t = inside ? (low < t ? low : t) : t;
                b = inside ? (b < high ? high : b) : b;
                std::memcpy(top + k, &t, sizeof t);
                std::memcpy(bottom + k, &b, sizeof b);
            }
            for (; k <= to; ++k) {
                const float u = first_x + static_cast<float>(k) * step - x0;
                const float low = std::max(low_a + low_b * u, cap_low_a + cap_b * u);
                const float high = std::min(high_a + high_b * u, cap_high_a + cap_b * u);
                if (low <= high) {
                    top[k] = std::min(top[k], low);
                    bottom[k] = std::max(bottom[k], high);
                }
            }
        }
        // The round join fills the wedge on the outer side of a turn, between the
        // two pieces' normals; inside the turn the rectangles overlap anyway.
        if (!p.joined)
            continue;
        const float turn = p.c * next.s - p.s * next.c;
        if (turn == 0 || p.length <= 0 || next.length <= 0)
            continue;
        const bool outer_top = turn > 0;  // bending downwards leaves the wedge above
        const float edge_a = outer_top ? p.s : -p.s, edge_b = outer_top ? next.s : -next.s;
        const auto [from, to] =
            samples(p.x1 + r * std::min(edge_a, edge_b), p.x1 + r * std::max(edge_a, edge_b));
        const float x1 = p.x1, y1 = p.y1, r2 = r * r;
        for (std::ptrdiff_t k = from; k <= to; ++k) {
            const float dx = first_x + static_cast<float>(k) * step - x1;
            const float half = std::sqrt(std::max(0.0f, r2 - dx * dx));
            if (outer_top)
                top[k] = std::min(top[k], y1 - half);
            else
                bottom[k] = std::max(bottom[k], y1 + half);
        }
    }
    for (std::size_t k = 0; k < band.top.size(); ++k)
        if (band.top[k] > band.bottom[k])
            band.top[k] = band.bottom[k] = empty;
}

RowRange band_rows(const Band& band, int top, int bottom) {
    float low = std::numeric_limits<float>::infinity(), high = -low;
    for (std::size_t k = 0; k < band.top.size(); ++k) {
        if (std::isnan(band.top[k]))
            continue;
        low = std::min(low, band.top[k]);
        high = std::max(high, band.bottom[k]);
    }
    if (!(low <= high))
        return {};
    const auto first =
        static_cast<int>(std::clamp(std::floor(low), static_cast<float>(top), static_cast<float>(bottom)));
    const auto last =
        static_cast<int>(std::clamp(std::ceil(high), static_cast<float>(top), static_cast<float>(bottom)));
    return {first, last};
}

namespace {

// A sample of one of a band's edges, clamped to the painted rows, and the
// rows around it: an edge between two samples reaches from the lower floor to
// the higher ceiling, as floor and ceil keep the order of heights.
struct EdgeSample {
    float y;
    int floor, ceil;
};

// The clamped height and the whole rows around it.
EdgeSample edge_sample(float y, float top, float bottom) {
    const float clamped = std::clamp(y, top, bottom);
    return {clamped, floor_int(clamped), ceil_int(clamped)};
}

// The rows that an edge crosses from a to b in [from, to), each gaining the
// mean part of it that lies above the edge.
[[gnu::noinline]] void add_crossed_rows(float a, float b, float weight, int from, int to, int first_row,
                                        ColumnScratch& scratch) {
    for (int row = from; row < to; ++row) {
        const auto r = static_cast<float>(row);
        scratch.partial[static_cast<std::size_t>(row - first_row)] += weight * mean_cover(a - r, b - r);
    }
}

// One straight edge of a band across a piece of a column, from height a to b:
// the rows wholly above it gain `weight` (through the count at the row where
// they end) and the rows it crosses the mean part of them that lies above it.
// Every row's sums take their terms in the pieces' order, so that they come
// out the same however the work is arranged.
[[gnu::always_inline]] inline void add_edge(EdgeSample a, EdgeSample b, float weight, int first_row,
                                            ColumnScratch& scratch, int& first, int& last) {
    const int from = std::min(a.floor, b.floor);
    const int to = std::max(a.ceil, b.ceil);
    const auto at = static_cast<std::size_t>(from - first_row);
    scratch.count[at] += weight;
    first = std::min(first, from);
    last = std::max(last, to);
    if (to - from == 1) {
        // Within one row the part above a straight edge is its mean height there.
        scratch.partial[at] += weight * (0.5f * (a.y + b.y) - static_cast<float>(from));
        return;
    }
    add_crossed_rows(a.y, b.y, weight, from, to, first_row, scratch);
}

// One edge's four pieces across a column: their ends clamped, the rows
// [from, to) each reaches (add_edge's), and the part a piece within one row
// adds there.
struct FourPieces {
    FourFloats a, b;
    FourInts from, to;
    FourFloats parts;
    bool one_row;  // every piece within one row, the same for all
};

[[gnu::always_inline]] inline FourPieces four_pieces(const float* samples, float weight, float top,
                                                     float bottom) {
    const auto clamp = [&](FourFloats v) {
        v = v < top ? FourFloats{} + top : v;
        return bottom < v ? FourFloats{} + bottom : v;
    };
    FourPieces p{clamp(four_at(samples)), clamp(four_at(samples + 1)), {}, {}, {}, false};
    FourInts floor_a, ceil_a, floor_b, ceil_b;
    floor_and_ceil(p.a, floor_a, ceil_a);
    floor_and_ceil(p.b, floor_b, ceil_b);
    p.from = floor_a < floor_b ? floor_a : floor_b;
    p.to = ceil_a > ceil_b ? ceil_a : ceil_b;
    p.parts = weight * (0.5f * (p.a + p.b) - __builtin_convertvector(p.from, FourFloats));
    p.one_row = all_four((p.from == p.from[0]) & (p.to == p.from[0] + 1));
    return p;
}

// add_edge for piece k of four.
[[gnu::always_inline]] inline void add_piece(const FourPieces& p, int k, float weight, int first_row,
                                             ColumnScratch& scratch) {
    const int from = p.from[k], to = p.to[k];
    const auto at = static_cast<std::size_t>(from - first_row);
    scratch.count[at] += weight;
    if (to - from == 1)
        scratch.partial[at] += p.parts[k];
    else
        add_crossed_rows(p.a[k], p.b[k], weight, from, to, first_row, scratch);
}

// A column of four samples a pixel, none empty, as smooth strokes have:
// add_edge's sums, term by term in its order, with the samples' work done
// four at a time. When each edge stays within one row, as it mostly does,
// that row's sums are kept in registers. False, having added nothing, when
// a sample is empty.
bool add_column_of_four(const float* tops, const float* bottoms, float w, RowRange rows,
                        ColumnScratch& scratch, int& first, int& last) {
    const FourFloats top_a = four_at(tops);
    // A sample is empty when its top is NaN; a NaN never equals itself.
    if (!all_four(top_a == top_a) || std::isnan(tops[4]))
        return false;
    const auto top = static_cast<float>(rows.first), bottom = static_cast<float>(rows.last);
    const FourPieces upper = four_pieces(tops, -w, top, bottom);
    const FourPieces lower = four_pieces(bottoms, w, top, bottom);
    const int upper_row = upper.from[0], lower_row = lower.from[0];
    if (!upper.one_row || !lower.one_row || upper_row == lower_row) {
        FourInts from = upper.from < lower.from ? upper.from : lower.from;
        FourInts to = upper.to > lower.to ? upper.to : lower.to;
        const auto swap_halves = [](FourInts v) { return __builtin_shufflevector(v, v, 2, 3, 0, 1); };
        const auto swap_pairs = [](FourInts v) { return __builtin_shufflevector(v, v, 1, 0, 3, 2); };
        from = from < swap_halves(from) ? from : swap_halves(from);
        from = from < swap_pairs(from) ? from : swap_pairs(from);
        to = to > swap_halves(to) ? to : swap_halves(to);
        to = to > swap_pairs(to) ? to : swap_pairs(to);
        first = std::min(first, from[0]);
        last = std::max(last, to[0]);
        for (int k = 0; k < 4; ++k) {
            add_piece(upper, k, -w, rows.first, scratch);
            add_piece(lower, k, w, rows.first, scratch);
        }
        return true;
    }
    float& upper_count = scratch.count[static_cast<std::size_t>(upper_row - rows.first)];
    float& lower_count = scratch.count[static_cast<std::size_t>(lower_row - rows.first)];
    float& upper_partial = scratch.partial[static_cast<std::size_t>(upper_row - rows.first)];
    float& lower_partial = scratch.partial[static_cast<std::size_t>(lower_row - rows.first)];
    float uc = upper_count, up = upper_partial, lc = lower_count, lp = lower_partial;
    for (int k = 0; k < 4; ++k) {
        uc += -w;
        up += upper.parts[k];
        lc += w;
        lp += lower.parts[k];
    }
    upper_count = uc;
    upper_partial = up;
    lower_count = lc;
    lower_partial = lp;
    first = std::min({first, upper_row, lower_row});
    last = std::max({last, upper_row + 1, lower_row + 1});
    return true;
}

// Adds the pieces of the band in column x; the rows they reach widen [first, last).
// Each sample is clamped once, for the two pieces it bounds.
void add_column(const Band& band, int x, RowRange rows, ColumnScratch& scratch, int& first, int& last) {
    const int per_column = std::max(1, static_cast<int>(1.0f / band.step + 0.5f));
    const int first_column = floor_int(band.first_x);
    const auto k0 = static_cast<std::size_t>((x - first_column) * per_column);
    if (x < first_column || k0 + static_cast<std::size_t>(per_column) >= band.top.size())
        return;
    const auto top = static_cast<float>(rows.first), bottom = static_cast<float>(rows.last);
    const float w = band.step;
    const float* tops = band.top.data() + k0;
    const float* bottoms = band.bottom.data() + k0;
    if (per_column == 4 && add_column_of_four(tops, bottoms, w, rows, scratch, first, last))
        return;
    int from = first, to = last;
    // A piece where the shape starts or ends is left out: the stroke's
    // flat ends lie on (or within a sample of) the last sample that has it.
    bool a_empty = std::isnan(tops[0]);
    EdgeSample ta{}, ba{};
    if (!a_empty) {
        ta = edge_sample(tops[0], top, bottom);
        ba = edge_sample(bottoms[0], top, bottom);
    }
    for (int k = 1; k <= per_column; ++k) {
        const bool b_empty = std::isnan(tops[k]);
        if (b_empty) {
            a_empty = true;
            continue;
        }
        const EdgeSample tb = edge_sample(tops[k], top, bottom);
        const EdgeSample bb = edge_sample(bottoms[k], top, bottom);
        if (!a_empty) {
            add_edge(ta, tb, -w, rows.first, scratch, from, to);
            add_edge(ba, bb, w, rows.first, scratch, from, to);
        }
        ta = tb;
        ba = bb;
        a_empty = false;
    }
    first = from;
    last = to;
}

}  // namespace

RowRange column_cover(std::span<const Band> bands, int x, RowRange rows, ColumnScratch& scratch) {
    const auto height = static_cast<std::size_t>(std::max(0, rows.last - rows.first) + 1);
    if (scratch.count.size() < height) {
        scratch.count.assign(height, 0.0f);
        scratch.partial.assign(height, 0.0f);
    }
    int first = rows.last, last = rows.first;
    for (const Band& band : bands)
        add_column(band, x, rows, scratch, first, last);
    if (first >= last) {
        // Edges lying flat on a row's boundary leave a count there and nothing else.
        if (first == last)
            scratch.count[static_cast<std::size_t>(first - rows.first)] = 0;
        return {};
    }
    // A row holds the counts of the edges that end below it and its own parts.
    std::vector<float>& cover = scratch.cover;
    if (cover.size() < static_cast<std::size_t>(last - first))
        cover.resize(static_cast<std::size_t>(last - first));
    float below = 0;
    for (int row = last; row-- > first;) {
        const auto at = static_cast<std::size_t>(row - rows.first);
        below += scratch.count[at + 1];
        cover[static_cast<std::size_t>(row - first)] = below + scratch.partial[at];
        scratch.count[at + 1] = scratch.partial[at] = 0;
    }
    scratch.count[static_cast<std::size_t>(first - rows.first)] = 0;
    return {first, last};
}

void paint_bands(Canvas& canvas, std::span<const Band> bands, int left, int right, RowRange rows,
                 std::uint32_t color, ColumnScratch& scratch) {
    int x0 = left, x1 = right, y0 = rows.first, y1 = rows.last, stride = 0;
    std::uint32_t* pixels = canvas.direct_pixels(x0, x1, y0, y1, stride);
    if (!pixels)
        return;
    const std::uint32_t premultiplied = premultiplied_color(color);
    // The colour at each level, worked out once for the thousands of pixels of a trace.
    std::array<std::uint32_t, 256> at_level;
    for (std::uint32_t level = 0; level < at_level.size(); ++level)
        at_level[level] = scale_pixel(premultiplied, level);
    at_level[255] = premultiplied;
    for (int x = x0; x < x1; ++x) {
        const RowRange reached = column_cover(bands, x, {y0, y1}, scratch);
        for (int row = reached.first; row < reached.last; ++row) {
            const float c = scratch.cover[static_cast<std::size_t>(row - reached.first)];
            if (!(c > 0))
                continue;
            const std::uint32_t level = coverage_level(c);
            if (level == 0)
                continue;
            std::uint32_t& out = pixels[static_cast<std::ptrdiff_t>(row) * stride + x];
            out = blend_over(at_level[level], out);
        }
    }
}

}  // namespace tensimo
