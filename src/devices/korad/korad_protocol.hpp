#pragma once

#include <string>
#include <string_view>

#include "types/status.hpp"
#include "types/messages.hpp"
#include "types/supply_models.hpp"

namespace tensimo {

// The KWR102 family uses the channel-less text forms, every other model the KA
// supplies' channel-1 forms (supply_models).
enum class KoradQuery { output_state, voltage, current, set_voltage, set_current };

// The query text for the model, without its line feed.
const char* korad_query(const SupplyModel& model, KoradQuery query);

inline constexpr const char* network_address_query = ":SYST:IPADdress?";
inline constexpr const char* network_port_query = ":SYST:PORT?";

// A "STATUS?" reply: one status byte, possibly followed by CR/LF; bit 6 is the output.
OutputState ka_output_state(std::string_view reply);
// The number of an "OUT?" reply: 0 is off, 1 is on, anything else unknown.
OutputState kwr102_output_state(double value);

inline constexpr const char* setpoint_out_of_range = messages::preset_out_of_model_range;

// Set commands, formatted with a decimal point whatever the locale. A value that
// is not a number, negative or absurdly large throws setpoint_out_of_range.
std::string set_voltage_command(const SupplyModel& model, double volts);
std::string set_current_command(const SupplyModel& model, double amperes);
std::string output_command(const SupplyModel& model, bool on);

}  // namespace tensimo
