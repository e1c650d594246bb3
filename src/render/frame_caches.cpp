/*
 * Hashes the keys of the text, text width and panel caches, and trims those caches as a frame
 * ends. Each key's fields are folded one by one into a single seed. An entry's age is counted in
 * calls of finish_frame, which advances the frame number.
 */
#include "render/frame_caches.hpp"

#include <functional>

namespace tensimo {
namespace {

void mix(std::size_t& seed, std::size_t value) {
    // The shifts of the old seed make the result depend on the order of the values.
    seed ^= value + 0x9E3779B97F4A7C15u + (seed << 6) + (seed >> 2);
}

std::size_t hash_of(const FontChoice& font, const std::string& text) {
    std::size_t seed = std::hash<std::string>{}(text);
    mix(seed, std::hash<std::string>{}(font.face));
    mix(seed, std::hash<float>{}(font.size));
    // Two separate bits: bold alone gives 2, italic alone 1, both 3.
    mix(seed, static_cast<std::size_t>(font.bold) << 1 | static_cast<std::size_t>(font.italic));
    return seed;
}

std::size_t hash_of(RectF rect) {
    std::size_t seed = 0;
    for (float value : {rect.x, rect.y, rect.w, rect.h})
        mix(seed, std::hash<float>{}(value));
    return seed;
}

constexpr std::size_t kept_texts = 64;
constexpr std::size_t kept_widths = 1024;
constexpr std::size_t kept_panels = 12;
constexpr std::uint64_t recent_frames = 2;

// The limit is soft: above it only stale entries go, so recently used ones can keep the map
// larger. At frame 10 an entry last used in 7 goes, one used in 8 stays.
template <typename Map>
void drop_unused(Map& entries, std::size_t limit, std::uint64_t frame) {
    if (entries.size() <= limit)
        return;
    std::erase_if(entries, [&](const auto& entry) { return entry.second.used + recent_frames < frame; });
}

}  // namespace

std::size_t KeyHash::operator()(const TextWidthKey& key) const { return hash_of(key.font, key.text); }

std::size_t KeyHash::operator()(const TextKey& key) const {
    std::size_t seed = hash_of(key.font, key.text);
    mix(seed, key.color);
    mix(seed, hash_of(key.box));
    return seed;
}

std::size_t KeyHash::operator()(const PanelKey& key) const {
    std::size_t seed = hash_of(key.rect);
    mix(seed, key.bg);
    mix(seed, key.accent);
    return seed;
}

void FrameCaches::finish_frame() {
    drop_unused(texts, kept_texts, frame);
    drop_unused(panels, kept_panels, frame);
    if (text_widths.size() > kept_widths)
        text_widths.clear();
    ++frame;
}

}  // namespace tensimo
