#pragma once

#include <functional>

#include "devices/bus.hpp"

namespace tensimo {

// The supply's output state, read fresh (Bus lock held); throws a message key.
bool read_output_state(Bus& bus, const SourceSettings& settings);

// Switches the output to the desired state once and confirms it by reading back.
void toggle_output(Bus& bus, const SourceSettings& settings, bool desired_on);

// Writes quick preset 0..5 (current limit first, then voltage) while the output is
// off, and confirms both set-points by reading back. Never repeats a command.
void apply_preset(Bus& bus, const SourceSettings& settings, int preset,
                  const std::function<bool()>& still_current);

}  // namespace tensimo
