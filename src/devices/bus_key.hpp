#pragma once

#include <string>

#include "types/settings.hpp"

namespace tensimo {

// Serial speed: the model's own (supply_models), or the "baud" setting where it has none.
int line_speed(const SourceSettings& settings);

// "bridge", "udp:<port>" or "serial:<com>:<speed>": sources with equal keys share one Bus.
std::string bus_key(const SourceSettings& settings);

}  // namespace tensimo
