#pragma once

#include <functional>
#include <string>

#include "devices/bus.hpp"

namespace tensimo {

using StillCurrent = std::function<bool()>;

// Whether a control operation takes the Bus's lock itself, or runs inside a poll
// that holds it and lets the operation in between two of its exchanges.
enum class LineLock { take, held };

// START/STOP: switches the output to the opposite of what was shown at the press.
// Returns on confirmed success; throws a message key otherwise.
void request_output_toggle(Bus& bus, const SourceSettings& settings, bool output_was_on,
                           const std::string& control_session, const StillCurrent& still_current,
                           LineLock line_lock = LineLock::take);

// Applies quick preset 0..5 while the output is off.
void request_preset(Bus& bus, const SourceSettings& settings, int preset, const std::string& control_session,
                    const StillCurrent& still_current, LineLock line_lock = LineLock::take);

// Carries out one admitted request on the connection, holding its lock throughout.
// The expected state is what the press saw (OFF for a preset); preset -1 is START/STOP.
void execute_control(Bus& bus, const SourceSettings& settings, bool expected_on,
                     const std::string& control_session, const StillCurrent& still_current, int preset,
                     LineLock line_lock = LineLock::take);

}  // namespace tensimo
