#pragma once

#include <functional>

#include "devices/bus.hpp"
#include "types/quick_presets.hpp"
#include "types/supply_models.hpp"

namespace tensimo {

// Writing to a RIDEN supply over Modbus RTU (Bus lock held). Each function sends
// every request once; failures throw a message key.

// The output register, read fresh.
bool riden_output_state(Bus& bus, const SupplyLine& line);

// Writes the output register and checks the supply's echo; the caller confirms the
// change by reading back.
void riden_switch_output(Bus& bus, const SupplyLine& line, bool on);

// Writes the current limit, then the voltage, scaled for the model and its current
// range, and confirms both and the output still OFF by reading back.
void riden_apply_preset(Bus& bus, const SupplyLine& line, const SupplyModel& model, const QuickPreset& preset,
                        const std::function<bool()>& still_current);

}  // namespace tensimo
