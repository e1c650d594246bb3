#include "render/frame_caches.hpp"

namespace tensimo {
namespace {

constexpr std::size_t kept_texts = 64;
constexpr std::size_t kept_widths = 1024;
constexpr std::size_t kept_panels = 12;
constexpr std::uint64_t recent_frames = 2;

template <typename Map>
void drop_unused(Map& entries, std::size_t limit, std::uint64_t frame) {
    if (entries.size() <= limit)
        return;
    std::erase_if(entries, [&](const auto& entry) { return entry.second.used + recent_frames < frame; });
}

}  // namespace

void FrameCaches::finish_frame() {
    drop_unused(texts, kept_texts, frame);
    drop_unused(panels, kept_panels, frame);
    if (text_widths.size() > kept_widths)
        text_widths.clear();
    ++frame;
}

}  // namespace tensimo
