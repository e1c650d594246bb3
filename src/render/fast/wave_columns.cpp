// The fast painter's DarkPremium waves, by per-column coverage. Across one
// pixel column each edge (a body's curve, the upper and lower side of a glow or
// a line) is taken as straight between its heights at the column's two sides,
// so the part of each row below it is an exact area. Rows an edge crosses get
// the layers one by one, each through its own 8-bit level times the panel's
// mask (where the three bodies cover such a pixel whole with nothing between
// them, the deep layer holds their blends already); rows between edges get the
// precomputed mix of the layers covering them whole in one blend; rows below
// every edge get the look's deep layer as it is.
// Approximated: curves as fine polylines, a stroke as its vertical
// cross-section (width × sqrt(1 + slope²), no joins), the one blend of a mix
// rounding once where layer by layer would round per layer. All premultiplied
// BGRA, rounded as pixel_blend.hpp; RenderWaves.CachedPanelMatchesPlainDrawing
// holds it to the reference painter's clipped fills and strokes.

#include "render/fast/wave_columns.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "render/fast/four_lanes.hpp"
#include "render/fast/pixels/coverage.hpp"
#include "render/fast/pixels/pixel_blend.hpp"

namespace tensimo {
namespace {

constexpr float no_curve = std::numeric_limits<float>::quiet_NaN();

// An edge of a layer straight across one pixel column: its highest and
// lowest point (the rows grow downwards), the rows it crosses, and when it
// crosses one only, how much of that row lies below it.
struct ColumnEdge {
    float high = 0;
    float low = 0;
    float only_row = 0;
    int first = 0;
    int last = 0;
};

// An edge flatter than this is spread to it: a thousandth of a pixel changes
// no coverage level, and the area below it needs no case of its own.
constexpr float least_span = 1e-3f;

// Written so that they compile to plain minimum and maximum instructions.
float positive(float x) { return x > 0 ? x : 0; }
float at_most_one(float x) { return x < 1 ? x : 1; }

// How much a pixel whose row ends at `bottom` would be covered below height h,
// u = clamp(bottom - h, 0, 1), integrated over h: -(u² / 2 + max(bottom - 1 - h, 0)).
float rise(float bottom, float h) {
    const float u = at_most_one(positive(bottom - h));
    return 0.5f * u * u + positive(bottom - 1 - h);
}

// How much of the pixel in the row that ends at `bottom` lies below the edge.
// Across the column the edge's height runs evenly from its highest point to
// its lowest: the mean of that coverage over the heights.
float part_below(const ColumnEdge& e, float bottom) {
    return (rise(bottom, e.high) - rise(bottom, e.low)) * (1 / (e.low - e.high));
}

// An edge across a few rows leaves the pixels below them covered whole; one
// across many is worked out the same way on every row.
constexpr int few_rows = 4;

// How much of the pixel in the row, at or below the edge's first, lies below it.
float below_steep(const ColumnEdge& e, int row) {
    if (row >= e.last && e.last - e.first <= few_rows)
        return 1;
    return part_below(e, static_cast<float>(row + 1));
}

// How much of the pixel in the row lies below the edge.
inline float below_at(const ColumnEdge& e, int row) {
    if (row < e.first)
        return 0;
    if (e.last - e.first == 1)
        return row == e.first ? e.only_row : 1.0f;
    return below_steep(e, row);
}

// A pixel with its channels spread to 16 bits each (blue, red, green, alpha
// from the low end), so that one multiplication scales all four.
constexpr std::uint64_t spread(std::uint32_t pixel) {
    return (pixel & 0x00FF00FFu) | std::uint64_t{pixel & 0xFF00FF00u} << 24;
}

constexpr std::uint32_t gather(std::uint64_t pixel) {
    return static_cast<std::uint32_t>((pixel & 0x00FF00FFu) | (pixel >> 24 & 0xFF00FF00u));
}

static_assert(spread(0xAA22BB11u) == 0x00AA00BB00220011u);
static_assert(gather(spread(0xAA22BB11u)) == 0xAA22BB11u);

// blend_over on spread pixels, with the same rounding channel by channel.
std::uint64_t blend_spread(std::uint64_t front, std::uint64_t back) {
    constexpr std::uint64_t lanes = 0x00FF00FF00FF00FFu;
    std::uint64_t scaled = back * (255 - (front >> 48)) + 0x0080008000800080u;
    scaled = (scaled + (scaled >> 8 & lanes)) >> 8 & lanes;
    return front + scaled;
}

// The colours as the canvas paints them, premultiplied by its own rounding.
std::array<std::uint32_t, wave_layer_count> premultiplied(
    const std::array<std::uint32_t, wave_layer_count>& colors) {
    std::array<std::uint32_t, wave_layer_count> result{};
    std::transform(colors.begin(), colors.end(), result.begin(), premultiplied_color);
    return result;
}

}  // namespace

void track_wave(std::span<const PointF> curve, float glow_width, float line_width, int left, int right,
                WaveTrack& track) {
    const auto count = static_cast<std::size_t>(std::max(0, right - left) + 1);
    track.left = left;
    track.centre.assign(count, no_curve);
    track.glow_reach.assign(count, no_curve);
    track.line_reach.assign(count, no_curve);
    if (curve.size() < 2)
        return;
    std::size_t at = 0;
    for (std::size_t s = 0; s < count; ++s) {
        const auto x = static_cast<float>(left) + static_cast<float>(s);
        if (!(x >= curve.front().x && x <= curve.back().x))
            continue;
        while (at + 2 < curve.size() && curve[at + 1].x < x)
            ++at;
        const PointF a = curve[at], b = curve[at + 1];
        const float run = b.x - a.x;
        const float slope = run > 0 ? (b.y - a.y) / run : 0.0f;
        // A stroke's vertical cross-section is its width stretched by how steep it runs.
        const float stretch = std::sqrt(1 + slope * slope);
        track.centre[s] = a.y + slope * (x - a.x);
        track.glow_reach[s] = 0.5f * glow_width * stretch;
        track.line_reach[s] = 0.5f * line_width * stretch;
    }
}

WaveLook wave_look(const std::array<std::uint32_t, wave_layer_count>& colors, const PixelBuffer& under,
                   const Coverage& mask) {
    WaveLook look;
    look.colors = premultiplied(colors);
    look.together.assign(std::size_t{1} << wave_layer_count, 0);
    for (std::size_t set = 1; set < look.together.size(); ++set) {
        const int last = std::bit_width(set) - 1;
        look.together[set] = blend_over(look.colors[static_cast<std::size_t>(last)],
                                        look.together[set & ~(std::size_t{1} << last)]);
    }
    look.through_level.resize(look.colors.size() * 256);
    for (std::size_t layer = 0; layer < look.colors.size(); ++layer)
        for (std::uint32_t level = 0; level < 256; ++level)
            look.through_level[layer * 256 + level] = spread(scale_pixel(look.colors[layer], level));
    const auto columns = static_cast<std::size_t>(mask.width);
    look.inner_first.assign(columns, 0);
    look.inner_last.assign(columns, 0);
    look.solid_first.assign(columns, 0);
    look.solid_last.assign(columns, 0);
    for (int x = 0; x < mask.width; ++x) {
        const auto column = static_cast<std::size_t>(x);
        int inner_first = mask.height, inner_last = 0, solid_first = 0, solid_last = 0;
        for (int y = 0, solid_from = 0; y < mask.height; ++y) {
            const float m = mask.row(y)[x];
            if (m > 0) {
                inner_first = std::min(inner_first, y);
                inner_last = y + 1;
            }
            if (m != 1.0f)
                solid_from = y + 1;
            else if (y + 1 - solid_from > solid_last - solid_first) {
                solid_first = solid_from;
                solid_last = y + 1;
            }
        }
        look.inner_first[column] = mask.y + inner_first;
        look.inner_last[column] = mask.y + std::max(inner_first, inner_last);
        look.solid_first[column] = mask.y + solid_first;
        look.solid_last[column] = mask.y + solid_last;
    }
    look.deep = under;
    Canvas canvas(look.deep);
    Coverage local = mask;
    local.x = 0;
    local.y = 0;
    for (int k = 0; k < wave_count; ++k)
        fill_coverage(canvas, local, colors[static_cast<std::size_t>(3 * k)]);
    return look;
}

namespace {

// The rows of a column that the waves reach.
struct ColumnSpan {
    int first = 0;       // the first row any edge crosses
    int last = 0;        // the rows below it lie under all bodies and no stroke
    int inner_last = 0;  // the mask is empty from here on
};

// A row's flags: the layers that start or stop covering the pixels whole
// there, and those that an edge crosses there.
constexpr std::uint32_t toggled(std::uint32_t flags) { return flags & 0xFFFFu; }
constexpr std::uint32_t crossed(std::uint32_t flags) { return flags >> 16; }
static_assert(wave_layer_count <= 16, "each half of a row's flags holds a set of layers");

// Notes, for the rows of one column, which layers an edge crosses there and
// how much of the pixel they cover, and where layers start or stop covering
// the pixels whole. Both are indexed by the row; edges beyond the mask's rows
// [top, bottom) are cut to them.
struct RowMarker {
    std::uint32_t* flags;
    RowMarks* marks;
    int top;
    int bottom;

    void toggle(int row, int layer) const { flags[row] ^= 1u << layer; }

    void cover(int row, int layer, float c) const {
        flags[row] |= 1u << (16 + layer);
        RowMarks& at = marks[row];
        at.cover[layer] = positive(c);
        at.level[layer] = static_cast<std::uint8_t>(coverage_level(at.cover[layer]));
    }

    // Most edges cross one row only: the part below them there is known,
    // above it is none and below it all. `cut` when an edge of the wave
    // reaches beyond the mask's rows.
    static bool one_row(const ColumnEdge& e, bool cut) { return e.last - e.first == 1 && !cut; }

    int inside(int row) const { return std::clamp(row, top, bottom); }

    // A body covers everything below its edge.
    void body(const ColumnEdge& curve, int layer, bool cut) const {
        if (!one_row(curve, cut)) {
            body_rows(curve, layer);
            return;
        }
        cover(curve.first, layer, curve.only_row);
        toggle(curve.last, layer);
    }

    void body_rows(const ColumnEdge& curve, int layer) const {
        const int first = inside(curve.first), last = inside(curve.last);
        for (int row = first; row < last; ++row)
            cover(row, layer, below_at(curve, row));
        toggle(last, layer);
    }

    // A glow or a line: covered whole between its edges, the lower of which
    // lies nowhere above the upper.
    void stroke(const ColumnEdge& upper, const ColumnEdge& lower, int layer, bool cut) const {
        if (!one_row(upper, cut) || !one_row(lower, cut)) {
            stroke_rows(upper, lower, layer);
            return;
        }
        if (upper.first == lower.first) {
            cover(upper.first, layer, upper.only_row - lower.only_row);
            return;
        }
        cover(upper.first, layer, upper.only_row);
        cover(lower.first, layer, 1.0f - lower.only_row);
        if (upper.last < lower.first) {
            toggle(upper.last, layer);
            toggle(lower.first, layer);
        }
    }

    // The same row by row, for any edges.
    void stroke_rows(const ColumnEdge& upper, const ColumnEdge& lower, int layer) const {
        const int top_first = inside(upper.first), top_last = inside(upper.last);
        const int bottom_first = inside(lower.first), bottom_last = inside(lower.last);
        for (int row = top_first; row < top_last; ++row)
            cover(row, layer, below_at(upper, row) - below_at(lower, row));
        for (int row = std::max(top_last, bottom_first); row < bottom_last; ++row)
            cover(row, layer, below_at(upper, row) - below_at(lower, row));
        if (top_last < bottom_first) {
            toggle(top_last, layer);
            toggle(bottom_first, layer);
        }
    }
};

// The five edges of each wave across one column (its curve, then the upper
// and lower side of its glow and of its line), worked out four at a time with
// the compiler's vector types. An edge's highest and lowest point, spread to
// least_span when flatter, give the rows it crosses; within one row the part
// below a straight edge is the row's end less its mean height.
constexpr int edges_per_wave = 5;
constexpr int edges_per_step = 4;
constexpr int edge_steps = 4;  // sixteen edges, the last one unused
static_assert(edges_per_wave * wave_count <= edges_per_step * edge_steps);

using Floats = FourFloats;
using Ints = FourInts;
static_assert(sizeof(Floats) == edges_per_step * sizeof(float));

struct ColumnEdges {
    Floats high[edge_steps];
    Floats low[edge_steps];
    Floats only_row[edge_steps];
    Ints first[edge_steps];
    Ints last[edge_steps];

    // From each edge's heights at the column's left and right side.
    ColumnEdges(const Floats (&left)[edge_steps], const Floats (&right)[edge_steps]) {
        for (int i = 0; i < edge_steps; ++i) {
            // As std::min and std::max choose.
            Floats h = right[i] < left[i] ? right[i] : left[i];
            Floats l = left[i] < right[i] ? right[i] : left[i];
            const Ints flat = l - h < least_span;
            const Floats middle = 0.5f * (h + l);
            h = flat ? middle - 0.5f * least_span : h;
            l = flat ? middle + 0.5f * least_span : l;
            // Down and up to whole rows.
            Ints row, unused, low_row;
            floor_and_ceil(h, row, unused);
            floor_and_ceil(l, unused, low_row);
            high[i] = h;
            low[i] = l;
            first[i] = row;
            last[i] = low_row;
            only_row[i] = __builtin_convertvector(row + 1, Floats) - 0.5f * (h + l);
        }
    }

    ColumnEdge operator[](int e) const {
        const int i = e / edges_per_step, lane = e % edges_per_step;
        return {high[i][lane], low[i][lane], only_row[i][lane], first[i][lane], last[i][lane]};
    }
};

// Works out the edges of every layer across one column and marks their rows.
ColumnSpan mark_column(std::span<const WaveTrack, wave_count> tracks, int column, int inner_first,
                       int inner_last, std::uint32_t* flags, RowMarks* marks) {
    ColumnSpan span{inner_last, inner_last, inner_last};
    if (inner_first >= inner_last)
        return span;
    Floats left[edge_steps] = {}, right[edge_steps] = {};
    const auto set = [](Floats(&side)[edge_steps], int e, float height) {
        side[e / edges_per_step][e % edges_per_step] = height;
    };
    std::uint32_t present = 0;
    for (int k = 0; k < wave_count; ++k) {
        const WaveTrack& track = tracks[static_cast<std::size_t>(k)];
        const auto s = static_cast<std::size_t>(column - track.left);
        if (column < track.left || s + 1 >= track.centre.size())
            continue;
        const float centre_left = track.centre[s], centre_right = track.centre[s + 1];
        if (std::isnan(centre_left) || std::isnan(centre_right))
            continue;
        const float glow_left = track.glow_reach[s], glow_right = track.glow_reach[s + 1];
        const float line_left = track.line_reach[s], line_right = track.line_reach[s + 1];
        const int e = edges_per_wave * k;
        set(left, e, centre_left);
        set(right, e, centre_right);
        set(left, e + 1, centre_left - glow_left);
        set(right, e + 1, centre_right - glow_right);
        set(left, e + 2, centre_left + glow_left);
        set(right, e + 2, centre_right + glow_right);
        set(left, e + 3, centre_left - line_left);
        set(right, e + 3, centre_right - line_right);
        set(left, e + 4, centre_left + line_left);
        set(right, e + 4, centre_right + line_right);
        present |= 7u << (3 * k);
    }
    if (!present)
        return span;
    const ColumnEdges edges(left, right);
    const RowMarker marker{flags, marks, inner_first, inner_last};
    int highest = std::numeric_limits<int>::max(), lowest = std::numeric_limits<int>::min();
    for (int k = 0; k < wave_count; ++k) {
        if (!(present >> (3 * k) & 1))
            continue;
        const int e = edges_per_wave * k;
        const ColumnEdge curve = edges[e], glow_upper = edges[e + 1], glow_lower = edges[e + 2];
        const ColumnEdge line_upper = edges[e + 3], line_lower = edges[e + 4];
        const int wave_first = std::min({curve.first, glow_upper.first, line_upper.first});
        const int wave_last = std::max({curve.last, glow_lower.last, line_lower.last});
        const bool cut = wave_first < inner_first || wave_last > inner_last;
        marker.body(curve, 3 * k, cut);
        marker.stroke(glow_upper, glow_lower, 3 * k + 1, cut);
        marker.stroke(line_upper, line_lower, 3 * k + 2, cut);
        highest = std::min(highest, wave_first);
        lowest = std::max(lowest, wave_last);
    }
    // Below every edge all bodies cover the pixels whole: the deep layer has them.
    const bool all_waves = present == (1u << wave_layer_count) - 1;
    span.first = std::clamp(highest, inner_first, inner_last);
    span.last = all_waves ? std::clamp(lowest, span.first, inner_last) : inner_last;
    return span;
}

// A pixel that an edge crosses, or that the mask covers in part: the layers in
// `set` one after the other, each through its own coverage.
std::uint32_t blend_layers(const WaveLook& look, std::uint32_t set, std::uint32_t whole,
                           const RowMarks& marks, float m, std::uint32_t pixel) {
    const std::uint32_t whole_level = coverage_level(m);
    std::uint64_t wide = spread(pixel);
    for (; set; set &= set - 1) {
        const int layer = std::countr_zero(set);
        const std::uint32_t level = whole >> layer & 1 ? whole_level : coverage_level(marks.cover[layer] * m);
        // Level 0 is transparent and level 255 the colour itself: every level
        // blends the same way.
        wide = blend_spread(look.through_level[static_cast<std::size_t>(layer) * 256 + level], wide);
    }
    return gather(wide);
}

// The same for a pixel that the mask covers whole. `pixel` is still the layer
// under the waves; where the three bodies cover it whole and no glow or line
// of the first two waves lies between them, the deep layer (`at` is its place
// in the look) is what the bodies make of it, blend for blend, and the last
// wave's glow and line go on from there. Other bodies covering it whole blend
// at level 255 like any layer: a blend or two on the few pixels that edges
// cross, where tables of the bodies laid over the layer would hold two more
// copies of the panel's pixels.
std::uint32_t blend_crossed(const WaveLook& look, std::uint32_t whole, std::uint32_t part,
                            const RowMarks& marks, std::size_t at, std::uint32_t pixel) {
    constexpr std::uint32_t bodies = 0b001'001'001u;
    constexpr std::uint32_t between_bodies = 0b000'110'110u;
    std::uint32_t set = whole | part;
    if ((whole & bodies) == bodies && (set & between_bodies) == 0) {
        pixel = reinterpret_cast<const std::uint32_t*>(look.deep.bytes.data())[at];
        set &= ~bodies;
        if (!set)
            return pixel;
    }
    const std::uint64_t* through_level = look.through_level.data();
    std::uint64_t wide = spread(pixel);
    for (; set; set &= set - 1) {
        const int layer = std::countr_zero(set);
        const std::uint32_t level = whole >> layer & 1 ? 255 : marks.level[layer];
        wide = blend_spread(through_level[layer * 256 + static_cast<int>(level)], wide);
    }
    return gather(wide);
}

// What a pixel left to the row walk gets: nothing, the deep layer, or a set of
// layers that cover it whole.
constexpr std::uint16_t deep_run = 1u << 15;
static_assert((1u << wave_layer_count) <= deep_run, "no set of layers reads as the deep layer");
static_assert(sizeof(std::uint64_t) == 4 * sizeof(std::uint16_t), "run_end compares four runs at once");

// Where the run of equal values from `from` on ends, looking four at a time.
int run_end(const std::uint16_t* values, int from, int count) {
    const std::uint16_t value = values[from];
    const std::uint64_t four = value * 0x0001000100010001u;
    int end = from + 1;
    for (std::uint64_t next; end + 4 <= count; end += 4) {
        std::memcpy(&next, values + end, 8);
        if (next != four)
            break;
    }
    while (end < count && values[end] == value)
        ++end;
    return end;
}

}  // namespace

void paint_wave_columns(Canvas& canvas, const Coverage& mask, const WaveLook& look,
                        std::span<const WaveTrack, wave_count> tracks, WaveScratch& scratch) {
    int x0 = mask.x, x1 = mask.x + mask.width, y0 = mask.y, y1 = mask.y + mask.height, stride = 0;
    std::uint32_t* pixels = canvas.direct_pixels(x0, x1, y0, y1, stride);
    if (!pixels || look.deep.width != mask.width || look.deep.height != mask.height)
        return;
    // Each column of a block is walked down once: the pixels that an edge
    // crosses are painted there and then, and the rest noted; the block's
    // rows are then painted from left to right, a stretch of equal pixels at a time.
    constexpr int block = 32;
    const auto height = static_cast<std::size_t>(y1 - y0);
    // Indexed by the row.
    scratch.flags.resize(static_cast<std::size_t>(y1) + 1);
    scratch.marks.resize(static_cast<std::size_t>(y1) + 1);
    scratch.runs.resize(height * block);
    std::uint32_t* const flags = scratch.flags.data();
    RowMarks* const marks = scratch.marks.data();
    const auto deep = reinterpret_cast<const std::uint32_t*>(look.deep.bytes.data());
    const auto mask_width = static_cast<std::ptrdiff_t>(mask.width);
    for (int left = x0; left < x1; left += block) {
        const int count = std::min(block, x1 - left);
        // The rows that the mask reaches in the block's columns.
        int top = y1, bottom = y0;
        for (int j = 0; j < count; ++j) {
            const auto at = static_cast<std::size_t>(left + j - mask.x);
            top = std::min(top, std::max(look.inner_first[at], y0));
            bottom = std::max(bottom, std::min(look.inner_last[at], y1));
        }
        if (top >= bottom)
            continue;
        std::memset(scratch.runs.data(), 0,
                    static_cast<std::size_t>(bottom - top) * block * sizeof(std::uint16_t));
        int first_row = bottom;
        for (int j = 0; j < count; ++j) {
            const int x = left + j;
            const auto column = static_cast<std::size_t>(x - mask.x);
            const ColumnSpan waves = mark_column(tracks, x, std::max(look.inner_first[column], y0),
                                                 std::clamp(look.inner_last[column], y0, y1), flags, marks);
            if (waves.first >= waves.inner_last) {
                // Edges all at or below the mask's last row are marked there, if at all.
                flags[waves.inner_last] = 0;
                continue;
            }
            first_row = std::min(first_row, waves.first);
            std::uint16_t* const run = scratch.runs.data() + j;  // by the row less top
            std::uint32_t* const out = pixels + x;
            // The pixel's place in the mask and the look.
            const auto place = [&](int row) {
                return static_cast<std::size_t>(row - mask.y) * static_cast<std::size_t>(mask_width) + column;
            };
            const int solid_first = std::clamp(look.solid_first[column], waves.first, waves.last);
            const int solid_last = std::clamp(look.solid_last[column], solid_first, waves.last);
            std::uint32_t whole = 0;
            // Rows where the mask may cover the pixels in part.
            const auto masked_rows = [&](int from, int to) {
                for (int row = from; row < to; ++row) {
                    const std::uint32_t at_row = flags[row];
                    flags[row] = 0;
                    whole ^= toggled(at_row);
                    const std::uint32_t part = crossed(at_row);
                    const float m = mask.values[place(row)];
                    std::uint32_t& pixel = out[static_cast<std::ptrdiff_t>(row) * stride];
                    if ((whole | part) && m > 0) {
                        if (!part && m >= 1)
                            pixel = blend_over(look.together[whole], pixel);
                        else
                            pixel = blend_layers(look, whole | part, whole, marks[row], m, pixel);
                    }
                }
            };
            masked_rows(waves.first, solid_first);
            // Rows that the mask covers whole: those that no edge crosses are
            // left to the row walk.
            {
                std::uint32_t layers = whole;
                std::uint32_t* flag = flags + solid_first;
                std::uint16_t* kind = run + static_cast<std::ptrdiff_t>(solid_first - top) * block;
                std::uint32_t* pixel = out + static_cast<std::ptrdiff_t>(solid_first) * stride;
                std::size_t at = place(solid_first);
                for (int row = solid_first; row < solid_last; ++row, ++flag, kind += block, pixel += stride,
                         at += static_cast<std::size_t>(mask_width)) {
                    const std::uint32_t at_row = *flag;
                    if (at_row) {
                        *flag = 0;
                        layers ^= toggled(at_row);
                        if (const std::uint32_t part = crossed(at_row)) {
                            *pixel = blend_crossed(look, layers, part, marks[row], at, *pixel);
                            continue;
                        }
                    }
                    *kind = static_cast<std::uint16_t>(layers);
                }
                whole = layers;
            }
            masked_rows(solid_last, waves.last);
            flags[waves.last] = 0;
            std::uint16_t* kind = run + static_cast<std::ptrdiff_t>(waves.last - top) * block;
            for (int row = waves.last; row < waves.inner_last; ++row, kind += block)
                *kind = deep_run;
        }
        for (int row = first_row; row < bottom; ++row) {
            std::uint32_t* out = pixels + static_cast<std::ptrdiff_t>(row) * stride + left;
            const std::uint32_t* deep_row = deep + (row - mask.y) * mask_width + (left - mask.x);
            const std::uint16_t* run = scratch.runs.data() + static_cast<std::ptrdiff_t>(row - top) * block;
            for (int j = 0; j < count;) {
                const int end = run_end(run, j, count);
                if (run[j] == deep_run)
                    std::copy(deep_row + j, deep_row + end, out + j);
                else if (run[j])
                    blend_color_run(out + j, end - j, look.together[run[j]]);
                j = end;
            }
        }
    }
}

}  // namespace tensimo
