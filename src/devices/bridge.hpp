#pragma once

#include <string>

#include "devices/bus.hpp"

namespace tensimo {

// The per-user channel name of the companion app ("Tensimo.Obs." + 16 hex digits).
std::string bridge_pipe_name();

// Connects the Bus's pipe_handle to the app's measurement channel; throws a message key.
void open_bridge_pipe(Bus& bus);

// The bridge step of a poll (lock held): reads what the app sent and returns the Reading.
Reading poll_bridge(Bus& bus);

}  // namespace tensimo
