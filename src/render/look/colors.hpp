#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "types/reading.hpp"
#include "types/settings.hpp"

namespace tensimo {

// Host colour 0xAABBGGRR to drawing colour 0xAARRGGBB (red and blue swapped).
constexpr std::uint32_t host_to_argb(std::uint32_t host) {
    return (host & 0xFF00FF00u) | ((host & 0xFFu) << 16) | ((host >> 16) & 0xFFu);
}

constexpr std::uint32_t with_alpha(std::uint32_t argb, std::uint32_t alpha) {
    return (alpha << 24) | (argb & 0x00FFFFFFu);
}

constexpr std::uint32_t alpha_of(std::uint32_t argb) { return argb >> 24; }

// "#RRGGBB" from the Tensimo app as an opaque colour; the fallback for anything else.
std::uint32_t parse_app_color(std::string_view text, std::uint32_t fallback);

// Whether the source shows values and colours chosen elsewhere: measurements
// from the Tensimo app or another source, with "inherit" on.
bool inherits_presentation(const SourceSettings& settings);

// Voltage, current and power accents of a frame.
std::array<std::uint32_t, 3> accent_colors(const SourceSettings& settings, const Reading& reading);

}  // namespace tensimo
