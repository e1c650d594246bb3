/*
 * Holds the table of voltage and current pairs, in volts and amperes, that presets 0 to 5 can
 * index.
 */
#pragma once

#include <array>

namespace tensimo {

struct QuickPreset {
    double voltage;
    double current;
    const char* label;
};

inline constexpr std::array<QuickPreset, 6> quick_presets = {{
    {1.0, 1.0, "1 V / 1 A"},
    {3.0, 1.0, "3 V / 1 A"},
    {5.0, 2.0, "5 V / 2 A"},
    {12.0, 3.0, "12 V / 3 A"},
    {19.0, 5.0, "19 V / 5 A"},
    {20.0, 5.0, "20 V / 5 A"},
}};

}  // namespace tensimo
