#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/canvas.hpp"
#include "render/fast/pixels/coverage.hpp"

namespace tensimo {

// A DarkPremium panel's waves are nine layers painted in this order: the body,
// the glow and the line of the first wave, then those of the second and third.
inline constexpr int wave_count = 3;
inline constexpr int wave_layer_count = 3 * wave_count;

// One wave at one moment, sampled at the column boundaries left, left + 1, …,
// right: the height of its curve and how far its glow and its line reach above
// and below the curve there. NaN where the curve does not pass.
struct WaveTrack {
    int left = 0;
    std::vector<float> centre;
    std::vector<float> glow_reach;
    std::vector<float> line_reach;
};

// Samples a curve given as a polyline whose x never decreases.
void track_wave(std::span<const PointF> curve, float glow_width, float line_width, int left, int right,
                WaveTrack& track);

// What stays the same for a panel's waves from frame to frame.
struct WaveLook {
    std::array<std::uint32_t, wave_layer_count> colors{};  // premultiplied, in painting order
    // For every set of layers (bit i for layer i), what they make together
    // where each of them covers a pixel whole.
    std::vector<std::uint32_t> together;
    // Each colour through every 8-bit coverage level, layer after layer, with
    // its channels spread to 16 bits each.
    std::vector<std::uint64_t> through_level;
    // Per column of the panel's mask: the rows outside which it is empty, and
    // the rows of its longest stretch that it covers whole.
    std::vector<int> inner_first, inner_last;
    std::vector<int> solid_first, solid_last;
    // The layer under the waves with the three bodies painted over it through
    // the mask: what lies below all the waves.
    PixelBuffer deep;
};

// `colors` are 0xAARRGGBB with straight alpha; `under` lies at the mask's corner.
WaveLook wave_look(const std::array<std::uint32_t, wave_layer_count>& colors, const PixelBuffer& under,
                   const Coverage& mask);

// How much of one row's pixel the layers whose edges cross it cover (and the
// 8-bit level of that where the mask covers the pixel whole).
struct RowMarks {
    float cover[wave_layer_count] = {};
    std::uint8_t level[wave_layer_count] = {};
};

// Working storage of the painter, kept so that frames do not allocate it.
struct WaveScratch {
    // Per row of the column at hand: the layers that start or stop covering
    // the column's pixels whole there (low half) and those that an edge
    // crosses there (high half), all zero between columns; and their coverage.
    std::vector<std::uint32_t> flags;
    std::vector<RowMarks> marks;
    // Per pixel of a block of columns: what is left to paint there once the
    // column walk has done the pixels that edges cross.
    std::vector<std::uint16_t> runs;
};

// Paints the waves through the mask onto the canvas, where the layer under
// them (the one the look was made with) already lies: exact areas on the rows
// that an edge crosses, elsewhere one blend of the mix of the layers covering
// the pixel whole, and below all waves the look's deep layer as it is.
void paint_wave_columns(Canvas& canvas, const Coverage& mask, const WaveLook& look,
                        std::span<const WaveTrack, wave_count> tracks, WaveScratch& scratch);

}  // namespace tensimo
