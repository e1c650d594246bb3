#pragma once

#include <string>

#include "types/supply_line.hpp"

namespace tensimo {

// Serial speed: the model's own (supply_models), or the "baud" setting where it has none.
int line_speed(const SupplyLine& line);

// "bridge", "udp:<port>" or "serial:<com>:<speed>": sources with equal keys share one Bus.
std::string bus_key(const SupplyLine& line);

}  // namespace tensimo
