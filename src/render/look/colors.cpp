/*
 * Picks a frame's three accents: each starts as the settings' colour in drawing order, and when
 * presentation is inherited the reading's colour code replaces it if it parses. The parser hands
 * back the caller's fallback on failure, so one bad code leaves the other accents untouched.
 */
#include "render/look/colors.hpp"

#include <cctype>
#include <limits>

namespace tensimo {

std::uint32_t parse_app_color(std::string_view text, std::uint32_t fallback) {
    if (text.size() != 7 || text[0] != '#')
        return fallback;
    // The six characters are read like strtoul in base 16: blanks, a sign and a
    // 0x prefix are accepted and reading stops at the first non-digit.
    std::string_view rest = text.substr(1);
    std::size_t at = 0;
    while (at < rest.size() && std::isspace(static_cast<unsigned char>(rest[at])))
        ++at;
    bool negative = false;
    if (at < rest.size() && (rest[at] == '+' || rest[at] == '-'))
        negative = rest[at++] == '-';
    // The prefix is skipped only with a hex digit after it: "#0x12FF" gives 0xFF0012FF, while
    // "#0xZZZZ" reads just the 0 and gives opaque black.
    if (at + 2 < rest.size() && rest[at] == '0' && (rest[at + 1] == 'x' || rest[at + 1] == 'X') &&
        std::isxdigit(static_cast<unsigned char>(rest[at + 2])))
        at += 2;
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; at < rest.size() && std::isxdigit(static_cast<unsigned char>(rest[at])); ++at, ++digits) {
        const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(rest[at])));
        value = value * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
    }
    if (digits == 0 || value > std::numeric_limits<std::uint32_t>::max())
        return fallback;
    std::uint32_t result = static_cast<std::uint32_t>(value);
    // Unsigned wraparound: "#-00001" turns 1 into 0xFFFFFFFF, and the mask below keeps its low 24
    // bits, so the result is opaque white.
    if (negative)
        result = 0u - result;
    return 0xFF000000u | (result & 0x00FFFFFFu);
}

bool inherits_presentation(const SourceSettings& settings) {
    return (settings.mode == SourceMode::bridge || !settings.follow_source.empty()) && settings.inherit;
}

std::array<std::uint32_t, 3> accent_colors(const SourceSettings& settings, const Reading& reading) {
    std::array<std::uint32_t, 3> accents{};
    const bool from_app = inherits_presentation(settings);
    for (std::size_t i = 0; i < 3; ++i) {
        accents[i] = host_to_argb(settings.colors[i]);
        if (from_app)
            accents[i] = parse_app_color(reading.color_codes[i], accents[i]);
    }
    return accents;
}

}  // namespace tensimo
