#pragma once

#include <functional>

#include "devices/bus.hpp"
#include "types/quick_presets.hpp"
#include "types/supply_models.hpp"

namespace tensimo {

// Writing to a KORAD or KWR102 supply over its text protocol (Bus lock held).
// Each function sends every command once; failures throw a message key.

// The output state, read fresh.
bool korad_output_state(Bus& bus, const SupplyLine& line);

// Sends the output command; the caller confirms it by reading back.
void korad_switch_output(Bus& bus, const SupplyLine& line, bool on);

// Writes the current limit, then the voltage, and confirms both and the output
// still OFF by reading back; the set-points the poll shows are refreshed with them.
void korad_apply_preset(Bus& bus, const SupplyLine& line, const SupplyModel& model, const QuickPreset& preset,
                        const std::function<bool()>& still_current);

}  // namespace tensimo
