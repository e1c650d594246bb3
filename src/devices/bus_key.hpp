#pragma once

#include <string>

#include "source/settings.hpp"

namespace tensimo {

// Serial speed: the "baud" setting for RIDEN, 115200 for the KWR102, 9600 otherwise.
int line_speed(const SourceSettings& settings);

// "bridge", "udp:<port>" or "serial:<com>:<speed>": sources with equal keys share one Bus.
std::string bus_key(const SourceSettings& settings);

}  // namespace tensimo
