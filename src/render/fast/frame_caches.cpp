#include "render/fast/frame_caches.hpp"

#include <algorithm>
#include <functional>

namespace tensimo {
namespace {

void mix(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9E3779B97F4A7C15u + (seed << 6) + (seed >> 2);
}

std::size_t hash_of(const FontChoice& font, const std::string& text) {
    std::size_t seed = std::hash<std::string>{}(text);
    mix(seed, std::hash<std::string>{}(font.face));
    mix(seed, std::hash<float>{}(font.size));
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
// A new reading brings new value texts, each as large as its ink: the texts
// are kept to this many bytes of pixels as well, the ones used longest ago
// leaving first, so labels drawn in every frame stay.
constexpr std::size_t kept_text_bytes = 384 * 1024;
constexpr std::size_t kept_widths = 1024;
constexpr std::size_t kept_panels = 12;
constexpr std::uint64_t recent_frames = 2;

template <typename Map>
void drop_unused(Map& entries, std::size_t limit, std::uint64_t frame) {
    if (entries.size() <= limit)
        return;
    std::erase_if(entries, [&](const auto& entry) { return entry.second.used + recent_frames < frame; });
}

std::size_t bytes_of(const std::unordered_map<TextKey, CachedPixels, KeyHash>& texts) {
    std::size_t bytes = 0;
    for (const auto& entry : texts)
        bytes += entry.second.pixels.bytes.size();
    return bytes;
}

// Drops texts not used in the last frames, oldest use first, until the rest
// fit in the byte budget.
void drop_beyond_bytes(std::unordered_map<TextKey, CachedPixels, KeyHash>& texts, std::uint64_t frame) {
    std::size_t bytes = bytes_of(texts);
    if (bytes <= kept_text_bytes)
        return;
    std::vector<std::pair<std::uint64_t, const TextKey*>> unused;
    for (const auto& [key, cached] : texts)
        if (cached.used + recent_frames < frame)
            unused.emplace_back(cached.used, &key);
    std::sort(unused.begin(), unused.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [used, key] : unused) {
        if (bytes <= kept_text_bytes)
            break;
        const auto found = texts.find(*key);
        bytes -= found->second.pixels.bytes.size();
        texts.erase(found);
    }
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
    drop_beyond_bytes(texts, frame);
    drop_unused(panels, kept_panels, frame);
    if (text_widths.size() > kept_widths)
        text_widths.clear();
    ++frame;
}

}  // namespace tensimo
