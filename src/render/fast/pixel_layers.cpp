// Whole-layer passes over premultiplied BGRA pixels. Overlaying is blend_over
// (pixel_blend.hpp's rounding) four pixels at a time, passing over 64-byte
// blocks whose foreground is transparent. Straight alpha is c × 255 / a per channel
// in 16.16 fixed point from a table of reciprocals, rounded and clamped to 255,
// within one level of the exact quotient; alpha 0 and 255 pass unchanged. With
// SSE2 (every x86-64) four pixels are converted at once in 16-bit lanes from
// the reciprocal's two halves, which gives the same integers; elsewhere, and
// for the odd pixels past the last whole block, the result for every channel
// value at every alpha is worked out once into a 64 KiB table, so converting a
// pixel is three look-ups.
// RenderPixels.LayersAddUpToTheFullFrame holds the overlay to the reference
// painter's full frame, RenderPixels.StraightAlphaOfEveryLevel the conversion
// to the exact quotient, and RenderPixels.KeptLayerEqualsOneDrawnAnew the
// partial conversion to a whole one.

#include "render/fast/pixel_layers.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <unordered_map>

#include "render/fast/pixels/pixel_blend.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tensimo {
namespace {

constexpr int fraction_bits = 16;

// 255 / a in 16.16 fixed point for every alpha.
const std::array<std::uint32_t, 256>& reciprocals() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t a = 1; a < 256; ++a)
            t[a] = ((255u << fraction_bits) + a / 2) / a;
        return t;
    }();
    return table;
}

// Rows are walked in blocks of this many bytes: texts and traces leave most of a
// layer transparent or unchanged, and a whole block is passed over at once.
constexpr std::size_t block_bytes = 64;
constexpr std::size_t block_pixels = block_bytes / 4;
static_assert(block_bytes % sizeof(std::uint64_t) == 0, "a block is whole pixels and whole 64-bit words");

// The alpha bits of all pixels of a block ORed together; a fixed count the
// compiler turns into a few vector instructions.
std::uint32_t any_alpha(const std::uint8_t* block) {
    std::uint32_t pixels[block_pixels];
    std::memcpy(pixels, block, block_bytes);
    std::uint32_t any = 0;
    for (std::uint32_t pixel : pixels)
        any |= pixel;
    return any & 0xFF000000u;
}

void overlay_pixels(std::uint8_t* out, const std::uint8_t* in, std::size_t bytes) {
    for (std::size_t at = 0; at < bytes; at += 4) {
        std::uint32_t front;
        std::memcpy(&front, in + at, 4);
        const std::uint32_t fa = front >> 24;
        if (fa == 0)
            continue;
        if (fa != 255) {
            std::uint32_t back;
            std::memcpy(&back, out + at, 4);
            front = blend_over(front, back);
        }
        std::memcpy(out + at, &front, 4);
    }
}

// Blocks without any foreground are passed over whole.
void overlay_span(std::uint8_t* out, const std::uint8_t* in, std::size_t bytes) {
    std::size_t at = 0;
    for (; at + block_bytes <= bytes; at += block_bytes)
        if (any_alpha(in + at) != 0)
            blend_pixels_over(out + at, in + at, block_pixels);
    overlay_pixels(out + at, in + at, bytes - at);
}

}  // namespace

void overlay_layer(PixelBuffer& background, const PixelBuffer& foreground) {
    if (background.width != foreground.width || background.height != foreground.height)
        return;
    overlay_span(background.bytes.data(), foreground.bytes.data(), background.bytes.size());
}

void overlay_layer_within(PixelBuffer& background, const PixelBuffer& foreground,
                          std::span<const PixelRect> rects, int rows, int first) {
    if (background.width != foreground.width)
        return;
    const int last_row = std::clamp(rows, 0, std::min(background.height, foreground.height));
    std::vector<std::pair<int, int>> spans;
    for (int y = std::max(first, 0); y < last_row; ++y) {
        spans.clear();
        for (const PixelRect& r : rects)
            if (r.top <= y && y < r.bottom && std::max(r.left, 0) < std::min(r.right, background.width))
                spans.emplace_back(std::max(r.left, 0), std::min(r.right, background.width));
        std::sort(spans.begin(), spans.end());
        const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(background.stride());
        for (std::size_t i = 0; i < spans.size();) {
            auto [left, right] = spans[i];
            // Overlapping or touching spans are blended as one.
            for (++i; i < spans.size() && spans[i].first <= right; ++i)
                right = std::max(right, spans[i].second);
            const std::size_t at = row + static_cast<std::size_t>(left) * 4;
            overlay_span(background.bytes.data() + at, foreground.bytes.data() + at,
                         static_cast<std::size_t>(right - left) * 4);
        }
    }
}

namespace {

// Every channel value of every alpha as straight alpha: c × (255 / a in
// 16.16), rounded and clamped to 255. Alpha 0 and 255 keep the channel.
using StraightTable = std::array<std::array<std::uint8_t, 256>, 256>;

const StraightTable& straight_table() {
    static const StraightTable table = [] {
        StraightTable t{};
        for (std::uint32_t c = 0; c < 256; ++c) {
            t[0][c] = static_cast<std::uint8_t>(c);
            t[255][c] = static_cast<std::uint8_t>(c);
        }
        for (std::uint32_t a = 1; a < 255; ++a)
            for (std::uint32_t c = 0; c < 256; ++c)
                t[a][c] = static_cast<std::uint8_t>(
                    std::min<std::uint64_t>(255, (std::uint64_t{c} * reciprocals()[a] + 32768) >> 16));
        return t;
    }();
    return table;
}

inline std::uint32_t straight_pixel(const StraightTable& table, std::uint32_t pixel) {
    const std::array<std::uint8_t, 256>& of_alpha = table[pixel >> 24];
    return (pixel & 0xFF000000u) | std::uint32_t{of_alpha[pixel & 0xFFu]} |
           std::uint32_t{of_alpha[pixel >> 8 & 0xFFu]} << 8 |
           std::uint32_t{of_alpha[pixel >> 16 & 0xFFu]} << 16;
}

// Whether two blocks of pixels differ; a fixed count the compiler turns into a
// few vector instructions.
bool block_differs(const std::uint8_t* a, const std::uint8_t* b) {
    std::uint64_t x[block_bytes / 8], y[block_bytes / 8];
    std::memcpy(x, a, block_bytes);
    std::memcpy(y, b, block_bytes);
    std::uint64_t any = 0;
    for (std::size_t i = 0; i < block_bytes / 8; ++i)
        any |= x[i] ^ y[i];
    return any != 0;
}

// Converts the pixels of a stretch that differ from those it was last converted
// from, and records them as seen.
void convert_changed(const StraightTable& table, const std::uint8_t* in, std::uint8_t* seen,
                     std::uint8_t* out, std::size_t bytes) {
    for (std::size_t x = 0; x < bytes; x += 4) {
        std::uint32_t pixel, before;
        std::memcpy(&pixel, in + x, 4);
        std::memcpy(&before, seen + x, 4);
        if (pixel == before)
            continue;
        const std::uint32_t converted = straight_pixel(table, pixel);
        std::memcpy(out + x, &converted, 4);
    }
    std::memcpy(seen, in, bytes);
}

// Pixel by pixel through the table; `in` and `out` may be the same.
void convert_pixels(const StraightTable& table, const std::uint8_t* in, std::uint8_t* out,
                    std::size_t bytes) {
    for (std::size_t at = 0; at < bytes; at += 4) {
        std::uint32_t pixel;
        std::memcpy(&pixel, in + at, 4);
        pixel = straight_pixel(table, pixel);
        std::memcpy(out + at, &pixel, 4);
    }
}

#if defined(__SSE2__)

// The quotient four pixels at a time, in 16-bit lanes: with the reciprocal r
// split as h × 65536 + l, (c × r + 32768) >> 16 is c × h plus the high half of
// c × l plus the carry that rounding its low half brings. Alpha 0 and 255 take
// h = 1, l = 0, as does the alpha lane itself, so they pass unchanged.
struct alignas(16) LaneFactors {
    std::uint16_t low[4];
    std::uint16_t high[4];
};

const std::array<LaneFactors, 256>& lane_factors() {
    static const std::array<LaneFactors, 256> table = [] {
        std::array<LaneFactors, 256> t{};
        for (std::uint32_t a = 0; a < 256; ++a) {
            const std::uint32_t r = a == 0 || a == 255 ? 1u << fraction_bits : reciprocals()[a];
            for (int lane = 0; lane < 3; ++lane) {
                t[a].low[lane] = static_cast<std::uint16_t>(r & 0xFFFFu);
                t[a].high[lane] = static_cast<std::uint16_t>(r >> fraction_bits);
            }
            t[a].low[3] = 0;
            t[a].high[3] = 1;
        }
        return t;
    }();
    return table;
}

// Two pixels widened to 16-bit lanes, by the factors of their alphas.
inline __m128i straight_lanes(__m128i channels, const LaneFactors& first, const LaneFactors& second) {
    const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(&first));
    const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(&second));
    const __m128i low = _mm_unpacklo_epi64(a, b);
    const __m128i high = _mm_unpackhi_epi64(a, b);
    const __m128i rounded = _mm_srli_epi16(_mm_mullo_epi16(channels, low), 15);
    const __m128i q = _mm_add_epi16(
        _mm_add_epi16(_mm_mullo_epi16(channels, high), _mm_mulhi_epu16(channels, low)), rounded);
    // min(q, 255) without SSE4.1's unsigned minimum.
    return _mm_sub_epi16(q, _mm_subs_epu16(q, _mm_set1_epi16(255)));
}

inline __m128i straight_quad(const std::array<LaneFactors, 256>& factors, const std::uint8_t* in) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in));
    const __m128i zero = _mm_setzero_si128();
    const __m128i first = straight_lanes(_mm_unpacklo_epi8(pixels, zero), factors[in[3]], factors[in[7]]);
    const __m128i second = straight_lanes(_mm_unpackhi_epi8(pixels, zero), factors[in[11]], factors[in[15]]);
    return _mm_packus_epi16(first, second);
}

// A block converted whole; `in` and `out` may be the same.
void convert_block(const std::uint8_t* in, std::uint8_t* out) {
    const std::array<LaneFactors, 256>& factors = lane_factors();
    __m128i converted[block_bytes / 16];
    for (std::size_t i = 0; i < block_bytes / 16; ++i)
        converted[i] = straight_quad(factors, in + i * 16);
    for (std::size_t i = 0; i < block_bytes / 16; ++i)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i * 16), converted[i]);
}

// convert_changed for one block: only the pixels that differ from `seen` are
// written.
void convert_changed_block(const std::uint8_t* in, std::uint8_t* seen, std::uint8_t* out) {
    const std::array<LaneFactors, 256>& factors = lane_factors();
    for (std::size_t at = 0; at < block_bytes; at += 16) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
        const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(seen + at));
        const __m128i same = _mm_cmpeq_epi32(pixels, before);
        if (_mm_movemask_epi8(same) == 0xFFFF)
            continue;
        const __m128i kept = _mm_and_si128(same, _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + at)));
        const __m128i converted = _mm_andnot_si128(same, straight_quad(factors, in + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_or_si128(kept, converted));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(seen + at), pixels);
    }
}

#else

void convert_block(const std::uint8_t* in, std::uint8_t* out) {
    convert_pixels(straight_table(), in, out, block_bytes);
}

void convert_changed_block(const std::uint8_t* in, std::uint8_t* seen, std::uint8_t* out) {
    convert_changed(straight_table(), in, seen, out, block_bytes);
}

#endif

// Whether all pixels of a block equal `pixel`; a fixed count the compiler
// turns into a few vector instructions.
bool block_is(const std::uint8_t* block, std::uint32_t pixel) {
    std::uint32_t pixels[block_pixels];
    std::memcpy(pixels, block, block_bytes);
    std::uint32_t any = 0;
    for (std::uint32_t p : pixels)
        any |= p ^ pixel;
    return any == 0;
}

void fill_block(std::uint8_t* block, std::uint32_t pixel) {
    std::uint32_t pixels[block_pixels];
    std::fill_n(pixels, block_pixels, pixel);
    std::memcpy(block, pixels, block_bytes);
}

// `in` and `out` may be the same.
void convert_all(const std::uint8_t* in, std::uint8_t* out, std::size_t size) {
    // Panels are large areas of one colour: a block all of the colour that
    // ended the previous one takes its result whole.
    const StraightTable& table = straight_table();
    std::uint32_t last_in = 0, last_out = 0;
    std::size_t at = 0;
    for (; at + block_bytes <= size; at += block_bytes) {
        if (block_is(in + at, last_in)) {
            fill_block(out + at, last_out);
            continue;
        }
        std::memcpy(&last_in, in + at + block_bytes - 4, 4);
        convert_block(in + at, out + at);
        std::memcpy(&last_out, out + at + block_bytes - 4, 4);
    }
    convert_pixels(table, in + at, out + at, size - at);
}

}  // namespace

void to_straight_alpha(PixelBuffer& pixels) {
    convert_all(pixels.bytes.data(), pixels.bytes.data(), pixels.bytes.size());
}

void straight_alpha_rows(const PixelBuffer& premultiplied, int first, int last, PixelBuffer& straight) {
    first = std::clamp(first, 0, premultiplied.height);
    last = std::clamp(last, first, premultiplied.height);
    const std::size_t stride = static_cast<std::size_t>(premultiplied.stride());
    straight.width = premultiplied.width;
    straight.height = last - first;
    straight.bytes.resize(stride * static_cast<std::size_t>(straight.height));
    convert_all(premultiplied.bytes.data() + stride * static_cast<std::size_t>(first), straight.bytes.data(),
                straight.bytes.size());
}

void convert_rows(const PixelBuffer& premultiplied, int first, int last, PixelBuffer& straight,
                  const std::vector<char>* changed_rows) {
    if (changed_rows && changed_rows->size() != static_cast<std::size_t>(premultiplied.height))
        changed_rows = nullptr;
    first = std::clamp(first, 0, std::min(premultiplied.height, straight.height));
    last = std::clamp(last, first, std::min(premultiplied.height, straight.height));
    if (straight.width != premultiplied.width)
        return;
    const std::size_t stride = static_cast<std::size_t>(premultiplied.stride());
    for (int y = first; y < last; ++y) {
        if (changed_rows && !(*changed_rows)[static_cast<std::size_t>(y)])
            continue;
        const std::size_t at = stride * static_cast<std::size_t>(y);
        convert_all(premultiplied.bytes.data() + at, straight.bytes.data() + at, stride);
    }
}

bool update_straight_alpha(const PixelBuffer& premultiplied, int first, int last, PixelBuffer& previous,
                           PixelBuffer& straight, const std::vector<char>* changed_rows) {
    const int width = premultiplied.width;
    bool changed = false;
    if (previous.width != width || previous.height != premultiplied.height || straight.width != width ||
        straight.height < premultiplied.height) {
        // Zero pixels are left alone from here on, so `straight` starts as zero where `previous` does.
        previous = PixelBuffer(width, premultiplied.height);
        if (straight.width != width || straight.height < premultiplied.height)
            straight = PixelBuffer(width, premultiplied.height);
        else
            std::fill_n(straight.bytes.begin(), previous.bytes.size(), std::uint8_t{0});
        changed_rows = nullptr;
        changed = true;
    }
    if (changed_rows && changed_rows->size() != static_cast<std::size_t>(premultiplied.height))
        changed_rows = nullptr;
    first = std::clamp(first, 0, premultiplied.height);
    last = std::clamp(last, first, premultiplied.height);
    const std::size_t stride = static_cast<std::size_t>(premultiplied.stride());
    const StraightTable& table = straight_table();
    for (int y = first; y < last; ++y) {
        if (changed_rows && !(*changed_rows)[static_cast<std::size_t>(y)])
            continue;
        const std::size_t at = stride * static_cast<std::size_t>(y);
        const std::uint8_t* in = premultiplied.bytes.data() + at;
        std::uint8_t* seen = previous.bytes.data() + at;
        if (std::memcmp(in, seen, stride) == 0)
            continue;
        changed = true;
        std::uint8_t* out = straight.bytes.data() + at;
        std::size_t x = 0;
        for (; x + block_bytes <= stride; x += block_bytes)
            if (block_differs(in + x, seen + x))
                convert_changed_block(in + x, seen + x, out + x);
        if (x < stride)
            convert_changed(table, in + x, seen + x, out + x, stride - x);
    }
    return changed;
}

void keep_distinct_rows(const std::uint32_t* picture, int stride, int width, int height, DistinctRows& kept) {
    const auto row_bytes = static_cast<std::size_t>(width) * PixelBuffer::bytes_per_pixel;
    const auto row_at = [&](int row) {
        return std::string_view(
            reinterpret_cast<const char*>(picture + static_cast<std::ptrdiff_t>(row) * stride), row_bytes);
    };
    kept.row_of.resize(static_cast<std::size_t>(height));
    std::vector<int> firsts;  // per distinct row: the picture's row it first appeared on
    std::unordered_multimap<std::string_view, int> seen;
    for (int y = 0; y < height; ++y) {
        const std::string_view row = row_at(y);
        const auto [from, to] = seen.equal_range(row);
        const auto same = std::find_if(from, to, [&](const auto& entry) { return entry.first == row; });
        if (same != to) {
            kept.row_of[static_cast<std::size_t>(y)] = same->second;
            continue;
        }
        const int index = static_cast<int>(firsts.size());
        firsts.push_back(y);
        seen.emplace(row, index);
        kept.row_of[static_cast<std::size_t>(y)] = index;
    }
    kept.rows.width = width;
    kept.rows.height = static_cast<int>(firsts.size());
    kept.rows.bytes.resize(firsts.size() * row_bytes);
    for (std::size_t i = 0; i < firsts.size(); ++i)
        std::memcpy(kept.rows.bytes.data() + i * row_bytes, row_at(firsts[i]).data(), row_bytes);
}

}  // namespace tensimo
