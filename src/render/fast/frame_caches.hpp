#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/canvas.hpp"
#include "render/fast/band_raster.hpp"
#include "render/fast/wave_columns.hpp"

namespace tensimo {

// Each cache has a key type of its own that holds everything its elements are
// drawn from, and an element is drawn from its key alone: an input missing
// from the key cannot reach the pixels, so a new input cannot be left out of
// the key unnoticed. Keys compare member by member (a defaulted ==); a hash
// that skipped a member would cost collisions, never a wrong picture.

// What a text's natural width is measured from.
struct TextWidthKey {
    FontChoice font;
    std::string text;

    bool operator==(const TextWidthKey&) const = default;
};

// What a cached text's pixels are drawn from: the box lies at its sub-pixel
// offset within the buffer, which the frame places at whole pixels.
struct TextKey {
    FontChoice font;
    std::string text;
    std::uint32_t color = 0;
    RectF box;

    bool operator==(const TextKey&) const = default;
};

// What the static layers of a DarkPremium panel are drawn from.
struct PanelKey {
    RectF rect;
    std::uint32_t bg = 0;
    std::uint32_t accent = 0;

    bool operator==(const PanelKey&) const = default;
};

struct KeyHash {
    std::size_t operator()(const TextWidthKey& key) const;
    std::size_t operator()(const TextKey& key) const;
    std::size_t operator()(const PanelKey& key) const;
};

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

// A drawn element kept as premultiplied pixels with its top-left corner in the frame.
struct CachedPixels {
    PixelBuffer pixels;
    int x = 0;
    int y = 0;
    std::uint64_t used = 0;
    // Where the pixels lie in the element's own box, when only its inked part is kept.
    int ink_x = 0;
    int ink_y = 0;
    // Unique among the elements a thread made: the same id is the same pixels.
    std::uint64_t id = 0;
};

struct BorderPart {
    CachedPixels pixels;
    std::vector<PixelRect> runs;  // one row's stretch each, in the part's own coordinates
};

// The static parts of a DarkPremium panel: what lies under the waves and what lies over them.
struct CachedPanel {
    CachedPixels under;
    // The border's parts around its transparent middle, each laid over only
    // through the stretches of its rows that are not transparent.
    std::vector<BorderPart> over;
    Coverage inside;  // the rounded outline, which the waves are cut to
    WaveLook waves;
};

// A panel as one render thread keeps it: made once for every thread whose
// panels look the same, and let go when none of them uses it any longer.
struct KeptPanel {
    std::shared_ptr<const CachedPanel> panel;
    std::uint64_t used = 0;
};

// A layer buffer that the render thread composes again frame after frame. Its
// graph rows keep the graph's ground where no trace was drawn over it, so
// while the ground stays the same only the rows that traces covered, before
// or now, are laid anew.
struct KeptLayer {
    bool holds_previous = false;           // the buffer holds the layer's previous picture
    std::optional<GraphGround> ground;     // what its graph rows hold apart from traces
    std::vector<char> rows_over_backdrop;  // per backdrop row: traces were drawn on it
    std::vector<char> changed_rows;        // per layer row, after composing: it may differ from before
    std::vector<PixelRect> drawn;          // where texts and marks were drawn (over the backdrop too)
    std::vector<std::uint64_t> drawn_ids;  // per rectangle of `drawn`: the cached text there, 0 for a mark

    // While composing: last frame's texts left in place to be found again (kept_texts.cpp).
    struct LeftText {
        PixelRect rect;
        std::uint64_t id = 0;
        bool taken = false;  // drawn again there, or cleared already
    };
    std::vector<LeftText> left;
    bool erased_drawn = false;  // clearing a left text erased something drawn in this frame
};

// Notes where an element was drawn into a kept layer: the cached text `id`, or a mark.
inline void note_drawn(KeptLayer* kept, PixelRect rect, std::uint64_t id = 0) {
    if (!kept)
        return;
    kept->drawn.push_back(rect);
    kept->drawn_ids.push_back(id);
}

// What a render thread keeps between frames so that unchanged elements are not
// drawn again. Every entry is keyed by everything that shapes its pixels, so a
// cached element looks the same as one drawn from scratch.
struct FrameCaches {
    std::unordered_map<TextWidthKey, float, KeyHash> text_widths;
    std::unordered_map<TextKey, CachedPixels, KeyHash> texts;
    std::unordered_map<PanelKey, KeptPanel, KeyHash> panels;
    std::uint64_t frame = 0;
    std::uint64_t texts_made = 0;  // the last id given to a cached text

    // The graph's panel, grid, labels and titles as last drawn: one entry, as
    // it is the size of the graph and changes at most every second or so. Most
    // of its rows are alike (the panel and the grid's columns alone), so only
    // the rows that differ are kept.
    std::optional<GraphBackdrop> backdrop_key;
    DistinctRows backdrop;

    // Working storage of the band drawing, kept so that frames do not allocate it.
    std::vector<Band> bands;
    ColumnScratch columns;
    std::vector<PointF> points;
    std::array<TracePoints, 2> traces;
    std::vector<char> trace_rows;
    std::vector<int> column_samples;
    std::vector<Stretch> stretches;
    std::array<WaveTrack, wave_count> wave_tracks;
    WaveScratch wave_scratch;

    // Called once per composed layer: drops what the last frames did not use
    // once the caches grow, so changing values do not pile up.
    void finish_frame();
};

}  // namespace tensimo
