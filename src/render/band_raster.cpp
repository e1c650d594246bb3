/*
 * Turns polylines into bands of upper and lower edge heights and paints those bands with
 * anti-aliased coverage. A band is first built from a stroke or from the region under a line, with
 * NaN marking the samples the shape misses. The painter then walks the columns in blocks, asks
 * which rows the bands reach there, sums their areas into a reused coverage buffer and hands that
 * to the canvas. Heights grow downwards, so the top edge has the smaller number. The builders rely
 * on points whose x never decreases.
 */
#include "render/band_raster.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tensimo {
namespace {

// Has to be tested with isnan, because every ordered comparison with NaN is false.
constexpr float empty = std::numeric_limits<float>::quiet_NaN();

// One straight piece of a stroke: the rectangle along it, and the round join
// at its end when another piece follows.
struct Piece {
    float x0, y0, x1, y1;
    float c, s;  // unit direction, c >= 0
    float length;
    bool joined;
};

std::vector<PointF> finite_points(std::span<const PointF> points) {
    std::vector<PointF> kept;
    kept.reserve(points.size());
    // Dropping a point links its two neighbours by a straight piece, so a gap in the data is
    // bridged.
    for (const PointF& p : points)
        if (std::isfinite(p.x) && std::isfinite(p.y))
            kept.push_back(p);
    return kept;
}

std::vector<Piece> pieces_of(const std::vector<PointF>& points) {
    std::vector<Piece> pieces;
    if (points.size() < 2)
        return pieces;
    pieces.reserve(points.size() - 1);
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const PointF a = points[i], b = points[i + 1];
        const float dx = b.x - a.x, dy = b.y - a.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        // Only the last piece is not joined: with 3 points, piece 0 gives 2 < 3 and piece 1 gives
        // 3 < 3.
        Piece p{a.x, a.y, b.x, b.y, 0, 0, length, i + 2 < points.size()};
        // A repeated point makes a piece of length 0; its direction stays (0, 0) instead of
        // dividing by zero, and users of the piece check the length first.
        if (length > 0) {
            p.c = dx / length;
            p.s = dy / length;
        }
        pieces.push_back(p);
    }
    return pieces;
}

// Columns [first, last) that a shape reaching from x_low to x_high can touch, within [left, right).
std::pair<int, int> columns(float x_low, float x_high, int left, int right) {
    // One spare column is kept on each side: a reach of 10.4 to 12.2 gives [9, 14). The limits are
    // applied while still in float, so that only values within the column range are converted to
    // int.
    const float first = std::max(static_cast<float>(left), std::floor(x_low) - 1);
    const float last = std::min(static_cast<float>(right), std::ceil(x_high) + 1);
    if (!(first < last))
        return {0, 0};
    return {static_cast<int>(first), static_cast<int>(last)};
}

void start_band(Band& band, int first_column, int last_column, int per_pixel) {
    // Clearing first makes the resize below write NaN into every sample, not just into newly added
    // ones, when a band is reused.
    band.clear();
    band.step = 1.0f / static_cast<float>(per_pixel);
    band.first_x = static_cast<float>(first_column);
    // The extra sample closes the right edge of the last column: 3 columns at 4 samples each need
    // 13.
    const auto count = static_cast<std::size_t>(std::max(0, last_column - first_column) * per_pixel + 1);
    band.top.resize(count, empty);
    band.bottom.resize(count, empty);
    // With no columns the count above is still 1, so the lone sample is removed and callers can
    // test for an empty vector.
    if (last_column <= first_column) {
        band.top.clear();
        band.bottom.clear();
    }
}

// Mean over a straight piece of an edge, going from a to b (relative to a row's
// top), of how much of that row lies above the edge: clamp(edge, 0, 1).
float mean_cover(float a, float b) {
    // Integral of clamp(y, 0, 1); its difference over the span is the mean. An edge going from
    // -0.5 to 0.5 gives (0.125 - 0) / 1 = 0.125.
    const auto antiderivative = [](float y) { return y <= 0 ? 0.0f : y < 1 ? y * y * 0.5f : y - 0.5f; };
    // A nearly level edge would divide by almost zero, so its middle height is used instead.
    if (std::fabs(b - a) < 1e-3f)
        return std::clamp((a + b) * 0.5f, 0.0f, 1.0f);
    return (antiderivative(b) - antiderivative(a)) / (b - a);
}

}  // namespace

void stroke_band(std::span<const PointF> points, float width, int per_pixel, int left, int right,
                 Band& band) {
    const std::vector<PointF> kept = finite_points(points);
    const std::vector<Piece> pieces = pieces_of(kept);
    if (pieces.empty() || per_pixel <= 0) {
        band.clear();
        return;
    }
    const float r = width * 0.5f;
    // The first and last points bound the stroke sideways because x never decreases; half the
    // width is added for steep ends.
    const auto [first_column, last_column] = columns(kept.front().x - r, kept.back().x + r, left, right);
    start_band(band, first_column, last_column, per_pixel);
    if (band.top.empty())
        return;
    constexpr float far = 1e30f;
    // Starting from an inverted interval lets the first min and max take over whatever the first
    // piece brings.
    std::fill(band.top.begin(), band.top.end(), far);
    std::fill(band.bottom.begin(), band.bottom.end(), -far);
    const auto last_sample = static_cast<std::ptrdiff_t>(band.top.size()) - 1;
    // The samples from x_low to x_high (clamped to the band and to the stroke's flat ends).
    const auto samples = [&, per_sample = static_cast<float>(per_pixel)](float x_low, float x_high) {
        // Rounding inwards picks just the samples inside the range. A range left of the band gives
        // a negative end, so the loops over it do not run.
        const float from = std::ceil((x_low - band.first_x) * per_sample);
        const float to = std::floor((x_high - band.first_x) * per_sample);
        return std::pair{static_cast<std::ptrdiff_t>(std::max(0.0f, from)),
                         std::min(last_sample, static_cast<std::ptrdiff_t>(std::min(to, 1e9f)))};
    };
    const float first_x = band.first_x, step = band.step;
    float* top = band.top.data();
    float* bottom = band.bottom.data();
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const Piece& p = pieces[i];
        // A piece without length has no direction and therefore no rectangle.
        if (p.length > 0) {
            // The rectangle's edges as lines y = a + b (x - x0): across the piece
            // (|c (y - y0) - s u| <= r) and along it (0 <= c u + s (y - y0) <= length).
            float low_a = -far, low_b = 0, high_a = far, high_b = 0;
            float x_low = p.x0 - r * std::fabs(p.s), x_high = p.x1 + r * std::fabs(p.s);
            // For a nearly vertical piece 1 / c would blow up; its long edges then stay at plus
            // and minus far, and the x range with the end caps bounds it.
            if (p.c > 1e-6f) {
                const float across = 1.0f / p.c;
                low_a = p.y0 - r * across;
                high_a = p.y0 + r * across;
                low_b = high_b = p.s * across;
            }
            float cap_low_a = -far, cap_high_a = far, cap_b = 0;
            // Solving the along condition for y divides by s, so the caps become sloping lines.
            // For a nearly level piece they are vertical and the x range alone cuts the ends.
            if (std::fabs(p.s) > 1e-6f) {
                const float along = 1.0f / p.s;
                cap_b = -p.c * along;
                cap_low_a = p.y0;
                cap_high_a = p.y0 + p.length * along;
                // Dividing by a negative s turns the inequalities round, so the lower and upper
                // cap change places.
                if (p.s < 0)
                    std::swap(cap_low_a, cap_high_a);
            } else {
                x_low = p.x0;
                x_high = p.x1;
            }
            const auto [from, to] = samples(x_low, x_high);
            const float x0 = p.x0;
            for (std::ptrdiff_t k = from; k <= to; ++k) {
                const float u = first_x + static_cast<float>(k) * step - x0;
                const float low = std::max(low_a + low_b * u, cap_low_a + cap_b * u);
                const float high = std::min(high_a + high_b * u, cap_high_a + cap_b * u);
                // The sample's interval is where both strips overlap; low above high means the
                // rectangle is missed. For a piece from (0, 0) to (10, 10) of width 2, u = 5 gives
                // about 3.59 to 6.41, while at u = -0.5 the start cap raises low from -1.91 to
                // 0.5.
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
        const Piece& next = pieces[i + 1];
        // Cross product of the two directions: level (1, 0) followed by (0.6, 0.8) gives 0.8, a
        // bend downwards.
        const float turn = p.c * next.s - p.s * next.c;
        if (turn == 0 || p.length <= 0 || next.length <= 0)
            continue;
        const bool outer_top = turn > 0;  // bending downwards leaves the wedge above
        // These are the x parts of the two outer normals, so only samples under the wedge are
        // visited: for the bend from (1, 0) to (0.6, 0.8) they run from x1 to x1 + 0.8 r.
        const float edge_a = outer_top ? p.s : -p.s, edge_b = outer_top ? next.s : -next.s;
        const auto [from, to] =
            samples(p.x1 + r * std::min(edge_a, edge_b), p.x1 + r * std::max(edge_a, edge_b));
        const float x1 = p.x1, y1 = p.y1, r2 = r * r;
        for (std::ptrdiff_t k = from; k <= to; ++k) {
            const float dx = first_x + static_cast<float>(k) * step - x1;
            // Half the circle's height at this distance from the joint; the max keeps rounding at
            // the rim from giving the root of a negative number.
            const float half = std::sqrt(std::max(0.0f, r2 - dx * dx));
            if (outer_top)
                top[k] = std::min(top[k], y1 - half);
            else
                bottom[k] = std::max(bottom[k], y1 + half);
        }
    }
    // Samples that no rectangle reached are still inverted; they become NaN here, since the
    // readers of a band look for NaN and not for far.
    for (std::size_t k = 0; k < band.top.size(); ++k)
        if (band.top[k] > band.bottom[k])
            band.top[k] = band.bottom[k] = empty;
}

void fill_below_band(std::span<const PointF> points, float bottom, int per_pixel, int left, int right,
                     Band& band) {
    const std::vector<PointF> kept = finite_points(points);
    if (kept.size() < 2 || per_pixel <= 0) {
        band.clear();
        return;
    }
    const auto [first_column, last_column] = columns(kept.front().x, kept.back().x, left, right);
    start_band(band, first_column, last_column, per_pixel);
    // Samples and points both advance in x, so this index only moves forward and the whole line is
    // walked once.
    std::size_t at = 0;
    for (std::size_t k = 0; k < band.top.size(); ++k) {
        const float x = band.first_x + static_cast<float>(k) * band.step;
        // Samples beyond the first or last point stay empty, as the line is not extended.
        if (x < kept.front().x || x > kept.back().x)
            continue;
        while (at + 2 < kept.size() && kept[at + 1].x < x)
            ++at;
        const PointF a = kept[at], b = kept[at + 1];
        // Guards the division when the first two points share an x; the second point's height is
        // taken then.
        const float t = b.x > a.x ? (x - a.x) / (b.x - a.x) : 1.0f;
        // Where the line dips below the base the band gets zero height instead of turning inside
        // out.
        band.top[k] = std::min(a.y + (b.y - a.y) * t, bottom);
        band.bottom[k] = bottom;
    }
}

namespace {

// The samples [first, last) at the ends of the pieces of the columns [first_column, last_column).
std::pair<std::size_t, std::size_t> column_samples(const Band& band, int first_column, int last_column) {
    // Worked in double so that the default int limits pass through and clamp to the whole band.
    // With step 0.25 and first_x 10, columns [12, 14) give samples [8, 17), the last one closing
    // column 13.
    const auto per_pixel = static_cast<double>(1.0f / band.step);
    const auto at = [&](int column) {
        const double k = std::ceil((static_cast<double>(column) - band.first_x) * per_pixel);
        return static_cast<std::size_t>(std::clamp(k, 0.0, static_cast<double>(band.top.size())));
    };
    return {at(first_column), std::min(band.top.size(), at(last_column) + 1)};
}

}  // namespace

RowRange band_rows(const Band& band, int top, int bottom, int first_column, int last_column) {
    float low = std::numeric_limits<float>::infinity(), high = -low;
    const auto [from, to] = column_samples(band, first_column, last_column);
    for (std::size_t k = from; k < to; ++k) {
        if (std::isnan(band.top[k]))
            continue;
        low = std::min(low, band.top[k]);
        high = std::max(high, band.bottom[k]);
    }
    // Still inverted when every sample was empty.
    if (!(low <= high))
        return {};
    // Rounded outwards so that partly covered rows count: heights 3.4 to 7.2 give [3, 8).
    const auto first =
        static_cast<int>(std::clamp(std::floor(low), static_cast<float>(top), static_cast<float>(bottom)));
    const auto last =
        static_cast<int>(std::clamp(std::ceil(high), static_cast<float>(top), static_cast<float>(bottom)));
    return {first, last};
}

RowRange whole_rows(const Band& band, int top, int bottom, int first_column, int last_column) {
    const auto [from, to] = column_samples(band, first_column, last_column);
    if (from >= to)
        return {};
    // The opposite search to band_rows: the lowest top and the highest bottom, rounded inwards, so
    // 3.4 to 7.2 gives [4, 7).
    float lowest_top = -std::numeric_limits<float>::infinity(), highest_bottom = -lowest_top;
    for (std::size_t k = from; k < to; ++k) {
        if (std::isnan(band.top[k]))
            return {};
        lowest_top = std::max(lowest_top, band.top[k]);
        highest_bottom = std::min(highest_bottom, band.bottom[k]);
    }
    const auto first = static_cast<int>(
        std::clamp(std::ceil(lowest_top), static_cast<float>(top), static_cast<float>(bottom)));
    // Clamping from first upwards keeps the range from being inverted when no row is whole.
    const auto last = static_cast<int>(
        std::clamp(std::floor(highest_bottom), static_cast<float>(first), static_cast<float>(bottom)));
    return {first, last};
}

void add_band(const Band& band, Coverage& coverage) {
    if (band.top.size() < 2 || coverage.values.empty())
        return;
    const auto row_top = static_cast<float>(coverage.y);
    const auto row_end = static_cast<float>(coverage.y + coverage.height);
    const float w = band.step;
    // Heights of the top and bottom edge at the left (a) and right (b) end of one piece.
    struct Edges {
        float ta, tb, ba, bb;
    };
    constexpr std::size_t most_per_column = 64;
    Edges column_pieces[most_per_column];
    // Only the pieces of the coverage's own columns.
    auto [k, pieces] = column_samples(band, coverage.x, coverage.x + coverage.width);
    // Turns the end of the samples into the end of the pieces, since a piece lies between two
    // samples; the max stops the unsigned subtraction from wrapping.
    pieces = std::max(pieces, std::size_t{1}) - 1;
    const auto per_column = static_cast<std::size_t>(std::max(1L, std::lround(1.0f / w)));
    const auto first_column = static_cast<int>(std::floor(band.first_x));
    while (k < pieces) {
        // The pieces of one pixel column: rows inside all of them are whole.
        const int column = first_column + static_cast<int>(k / per_column);
        // Stops at the band's end, the column's end or the full array, whichever is first; a
        // column with more than 64 pieces is finished in further rounds.
        const std::size_t column_end =
            std::min({pieces, (k / per_column + 1) * per_column, k + most_per_column});
        std::size_t count = 0;
        float inner_top = row_top, inner_bottom = row_end;
        for (; k < column_end; ++k) {
            float ta = band.top[k], ba = band.bottom[k], tb = band.top[k + 1], bb = band.bottom[k + 1];
            // A piece where the shape starts or ends is left out: the stroke's
            // flat ends lie on (or within a sample of) the last sample that has it.
            if (std::isnan(ta) || std::isnan(tb)) {
                // Leaves no row whole for this column, so its remaining pieces are added row by
                // row.
                inner_top = row_end;
                continue;
            }
            Edges& e = column_pieces[count++];
            // Clamping to the buffer's rows keeps every row index used below inside it.
            e = {std::clamp(ta, row_top, row_end), std::clamp(tb, row_top, row_end),
                 std::clamp(ba, row_top, row_end), std::clamp(bb, row_top, row_end)};
            inner_top = std::max({inner_top, e.ta, e.tb});
            inner_bottom = std::min({inner_bottom, e.ba, e.bb});
        }
        const int x = column - coverage.x;
        if (x < 0 || x >= coverage.width || count == 0)
            continue;
        float* cell = coverage.values.data() + x;
        const auto at = [&](int row) -> float& {
            return cell[static_cast<std::size_t>(row - coverage.y) *
                        static_cast<std::size_t>(coverage.width)];
        };
        const int whole_first = static_cast<int>(std::ceil(inner_top));
        const int whole_last = static_cast<int>(std::floor(inner_bottom));
        // Rows inside all pieces get their weights in one addition: 4 pieces of 0.25 make 1.
        const float whole = w * static_cast<float>(count);
        for (int row = whole_first; row < whole_last; ++row)
            at(row) += whole;
        for (std::size_t i = 0; i < count; ++i) {
            const Edges& e = column_pieces[i];
            const float piece_top = std::max(e.ta, e.tb), piece_bottom = std::min(e.ba, e.bb);
            const int first = static_cast<int>(std::floor(std::min(e.ta, e.tb)));
            const int last = static_cast<int>(std::ceil(std::max(e.ba, e.bb)));
            for (int row = first; row < last; ++row) {
                if (row >= whole_first && row < whole_last) {
                    // Jumps over the rows already added above; the loop's increment then lands on
                    // whole_last.
                    row = whole_last - 1;
                    continue;
                }
                const auto r = static_cast<float>(row);
                if (r >= piece_top && r + 1 <= piece_bottom) {
                    at(row) += w;
                    continue;
                }
                // Part of the row above the bottom edge minus the part above the top edge.
                const float above_top = r >= piece_top ? 0.0f : mean_cover(e.ta - r, e.tb - r);
                const float above_bottom = r + 1 <= piece_bottom ? 1.0f : mean_cover(e.ba - r, e.bb - r);
                at(row) += w * (above_bottom - above_top);
            }
        }
    }
}

void fill_bands(Canvas& canvas, std::span<const Band> bands, int left, int right, RowRange rows,
                std::uint32_t color, Coverage& scratch, const Coverage* mask) {
    constexpr int block_width = 32;
    for (int block = left; block < right; block += block_width) {
        const int block_right = std::min(right, block + block_width);
        // Inverted on purpose, so that a block no band reaches is skipped below.
        RowRange reached{rows.last, rows.first};
        for (const Band& band : bands) {
            const RowRange r = band_rows(band, rows.first, rows.last, block, block_right);
            if (r.first < r.last) {
                reached.first = std::min(reached.first, r.first);
                reached.last = std::max(reached.last, r.last);
            }
        }
        if (reached.first >= reached.last)
            continue;
        // The shortcut needs a mask to paint and a single band, because several bands must first
        // be added up.
        const RowRange whole = bands.size() == 1 && mask
                                   ? whole_rows(bands[0], reached.first, reached.last, block, block_right)
                                   : RowRange{};
        const auto paint = [&](RowRange part) {
            if (part.first >= part.last)
                return;
            // add_band only adds to what is there, so the buffer is set up for each part before
            // the bands go in.
            scratch.reset(block, part.first, block_right - block, part.last - part.first);
            for (const Band& band : bands)
                add_band(band, scratch);
            canvas.fill_coverage(scratch, color, mask);
        };
        if (whole.first >= whole.last) {
            paint(reached);
            continue;
        }
        // If rows [20, 100) are reached and [24, 100) are whole, only rows 20 to 23 need coverage;
        // the mask fills the rest and the last call returns at once.
        paint({reached.first, whole.first});
        canvas.fill_coverage(*mask, color, nullptr, {block, whole.first, block_right, whole.last});
        paint({whole.last, reached.last});
    }
}

}  // namespace tensimo
