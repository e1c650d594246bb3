#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include <obs-data.h>

#include "platform/canvas.hpp"
#include "render/fast/snapshot.hpp"
#include "source/settings_reader.hpp"

namespace tensimo::test {

// Settings as the host would hand them over: defaults plus the keys set by `edit`.
inline SourceSettings host_settings(const std::function<void(obs_data_t*)>& edit = {}) {
    obs_data_t* data = obs_data_create();
    get_defaults(data);
    if (edit)
        edit(data);
    SourceSettings settings = read_settings(data);
    obs_data_release(data);
    return settings;
}

// Stamped an hour ahead: drawing tells fresh from stale by the clock, and a reading
// stamped now would turn stale while a slow machine is still drawing it.
inline Reading fresh_reading(double voltage, double current) {
    Reading r;
    r.valid = true;
    r.voltage = voltage;
    r.current = current;
    r.sampled_at = steady_now() + 3'600'000'000'000;
    r.output_known = true;
    r.output_on = true;
    return r;
}

inline Reading stale_reading(double voltage, double current) {
    Reading r = fresh_reading(voltage, current);
    r.sampled_at = steady_now() - 10'000'000'000;
    return r;
}

// `count` samples spread over `span_s` seconds and ending now, with wavy values.
inline History wavy_history(int count, double span_s) {
    History h;
    h.recording = true;
    const Nanos end = steady_now();
    for (int i = 0; i < count; ++i) {
        const double t = span_s * i / std::max(1, count - 1);
        h.samples.push_back({12 + 0.4 * std::sin(t / 3) + 0.05 * std::sin(t * 11),
                             0.5 + 0.2 * std::sin(t / 5), end - static_cast<Nanos>((span_s - t) * 1e9)});
    }
    h.started_at = h.samples.empty() ? end : h.samples.front().sampled_at;
    return h;
}

// Rewrites a history's samples; copies made before keep theirs.
template <typename Edit>
void edit_samples(History& h, Edit edit) {
    std::vector<HistorySample> samples(h.samples.begin(), h.samples.end());
    edit(samples);
    h.samples = HistorySamples(samples.begin(), samples.end());
}

// The pixel as 0xAARRGGBB.
inline std::uint32_t argb_at(const PixelBuffer& frame, int x, int y) {
    const std::uint8_t* p = frame.bytes.data() + (static_cast<std::size_t>(y) * frame.width + x) * 4;
    return (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[1]} << 8) | p[0];
}

inline int largest_channel_difference(std::uint32_t a, std::uint32_t b) {
    int largest = 0;
    for (int shift = 0; shift < 32; shift += 8)
        largest = std::max(
            largest, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    return largest;
}

// The fast path's own rasterisers round differently from the drawing library:
// along an edge a few pixels come out far off, and where anti-aliasing or a
// gradient falls a little differently a few dozen come out a few levels off
// (at worst 8 and 25 in one block, with zigzags of noisy readings). The frames
// are judged block by block, so that one element missing anywhere fails its
// block whatever the rest of the frame does: an axis label leaves two dozen
// pixels or more far off in a block, the faint watermark (alpha 28, about 6
// levels over a trace) a hundred or more a few levels off.
inline constexpr int block_size = 16;
struct BlockTolerance {
    int levels;  // a pixel counts when a channel is off by more
    int pixels;  // a block fails when more pixels count
};
inline constexpr BlockTolerance far_off{8, 14};
inline constexpr BlockTolerance faintly_off{4, 48};

struct BlocksOff {
    int count = 0;
    int first_x = -1;  // top-left pixel of the first block off
    int first_y = -1;
};

inline BlocksOff blocks_off(const PixelBuffer& a, const PixelBuffer& b, BlockTolerance far = far_off,
                            BlockTolerance faint = faintly_off) {
    BlocksOff off;
    for (int top = 0; top < a.height; top += block_size)
        for (int left = 0; left < a.width; left += block_size) {
            int far_pixels = 0, faint_pixels = 0;
            for (int y = top; y < std::min(top + block_size, a.height); ++y)
                for (int x = left; x < std::min(left + block_size, a.width); ++x) {
                    const int d = largest_channel_difference(argb_at(a, x, y), argb_at(b, x, y));
                    far_pixels += d > far.levels;
                    faint_pixels += d > faint.levels;
                }
            if (far_pixels <= far.pixels && faint_pixels <= faint.pixels)
                continue;
            if (off.count++ == 0) {
                off.first_x = left;
                off.first_y = top;
            }
        }
    return off;
}

}  // namespace tensimo::test
