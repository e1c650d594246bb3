/*
 * Sends set-points and output commands over the text protocol. Bus::send reads no reply, so the
 * preset path queries both values and the output before it returns normally, and a mismatch leaves
 * as an exception carrying a message key.
 */
#include "devices/korad/korad_control.hpp"

#include <cmath>
#include <stdexcept>

#include "devices/korad/korad_poll.hpp"
#include "devices/korad/korad_protocol.hpp"
#include "devices/pause.hpp"
#include "types/messages.hpp"

namespace tensimo {
namespace {

// Half a unit of the last of the three decimals the supply reports.
constexpr double confirm_tolerance = 0.0051;

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

}  // namespace

bool korad_output_state(Bus& bus, const SupplyLine& s) {
    const OutputState state = korad_query_output(bus, s);
    if (!state.known)
        fail(s.model_row().family == SupplyFamily::kwr102 ? messages::kwr102_output_unknown
                                                          : messages::korad_output_unknown);
    return state.on;
}

void korad_switch_output(Bus& bus, const SupplyLine& s, bool on) {
    // Whatever follows on the output is ours, never a protection trip.
    bus.trip_watch[setpoint_cache_key(s)].our_command = true;
    bus.send(output_command(s.model_row(), on));
}

void korad_apply_preset(Bus& bus, const SupplyLine& s, const SupplyModel& model, const QuickPreset& preset,
                        const std::function<bool()>& still_current) {
    if (preset.voltage > model.max_preset_voltage || preset.current > model.max_preset_current)
        fail(setpoint_out_of_range);
    // Both commands are formatted before anything is sent, so a value the formatter rejects throws
    // with the supply untouched.
    const std::string current_command = set_current_command(s.model_row(), preset.current);
    const std::string voltage_command = set_voltage_command(s.model_row(), preset.voltage);
    // Dropped before the first write: if a later step throws, the poll finds no old set-points to
    // show.
    bus.setpoint_cache.erase(setpoint_cache_key(s));

    if (!still_current())
        fail(messages::stale_preset);
    bus.send(current_command);
    pause_for(command_pause);
    // Asked again because the preset can go stale during the pause; the voltage is then not sent,
    // though the current limit already was.
    if (!still_current())
        fail(messages::stale_preset);
    bus.send(voltage_command);
    pause_for(command_pause);

    const double set_voltage =
        parse_number(bus.transact(korad_query(s.model_row(), KoradQuery::set_voltage)));
    const double set_current =
        parse_number(bus.transact(korad_query(s.model_row(), KoradQuery::set_current)));
    // For 12.000 V asked, 12.005 read back passes and 12.006 does not. An output found on fails
    // the confirmation even when both numbers match.
    if (std::abs(set_voltage - preset.voltage) > confirm_tolerance ||
        std::abs(set_current - preset.current) > confirm_tolerance || korad_output_state(bus, s))
        fail(messages::setpoints_not_confirmed);
    bus.setpoint_cache[setpoint_cache_key(s)] = SetpointCacheEntry{set_voltage, set_current, steady_now()};
}

}  // namespace tensimo
