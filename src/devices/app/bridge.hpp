#pragma once

#include <string>
#include <string_view>

#include "devices/bus.hpp"

namespace tensimo {

// The per-user channel name of the companion app: "Tensimo.Obs." and 16 upper-case
// hex digits, the first 8 bytes of the SHA-256 of the account id's UTF-8 bytes.
std::string bridge_pipe_name_for(std::string_view account_id);

// The channel name for the current user; throws a message key.
std::string bridge_pipe_name();

// The app's control channel: the measurement channel's name and ".Control".
std::string bridge_control_pipe_name();

// Where the measurement and control channels live on this system.
std::string bridge_pipe_path();
std::string bridge_control_pipe_path();

// Connects the Bus's pipe_handle to the app's measurement channel; throws a message key.
void open_bridge_pipe(Bus& bus);

// The bridge step of a poll (lock held): reads what the app sent and returns the
// Reading. Throws a message key; the Bus stays consistent, ready to be closed.
Reading poll_bridge(Bus& bus);

}  // namespace tensimo
