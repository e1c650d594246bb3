/*
 * Carries an output toggle or a preset to the supply or the companion app. Both request functions
 * end in execute_control, which works under the Bus lock and throws a message key at the first
 * condition that does not hold. In bridge mode the app gets the request; otherwise the supply's
 * real output state is compared with the expected one before any change.
 */
#include "control/execute_control.hpp"

#include <stdexcept>

#include "control/direct_control.hpp"
#include "devices/app/bridge_control.hpp"
#include "types/messages.hpp"

namespace tensimo {

void request_output_toggle(Bus& bus, const SourceSettings& settings, bool output_was_on,
                           const std::string& control_session, const StillCurrent& still_current,
                           LineLock line_lock) {
    execute_control(bus, settings, output_was_on, control_session, still_current, -1, line_lock);
}

void request_preset(Bus& bus, const SourceSettings& settings, int preset, const std::string& control_session,
                    const StillCurrent& still_current, LineLock line_lock) {
    // The cast makes a negative preset huge, so one comparison covers both ends; -1 would
    // otherwise run as a toggle.
    if (static_cast<unsigned>(preset) > 5)
        throw std::runtime_error(messages::invalid_preset_number);
    execute_control(bus, settings, false, control_session, still_current, preset, line_lock);
}

void execute_control(Bus& bus, const SourceSettings& s, bool expected_on, const std::string& control_session,
                     const StillCurrent& still_current, int preset, LineLock line_lock) {
    // Deferred because std::mutex is not recursive: under LineLock::held the caller already owns
    // it.
    std::unique_lock lock(bus.lock, std::defer_lock);
    if (line_lock == LineLock::take)
        lock.lock();
    if (!s.enabled || !s.control_enabled)
        throw std::runtime_error(messages::toggle_not_allowed);
    if (!bus.is_open())
        throw std::runtime_error(messages::no_connection_toggle_skipped);
    if (s.mode == SourceMode::bridge) {
        send_bridge_control(control_session, expected_on, preset, still_current);
        return;
    }
    if (bus.udp_socket.is_open() && !aim_at_device(bus, s))
        throw std::runtime_error(messages::invalid_ip);
    if (read_output_state(bus, s) != expected_on)
        throw std::runtime_error(messages::output_changed_toggle_skipped);
    // Asked after the read, since waiting for the lock and the exchange take time in which the
    // request can go stale.
    if (!still_current())
        throw std::runtime_error(messages::stale_toggle_request);
    if (preset >= 0)
        apply_preset(bus, s, preset, still_current);
    else
        toggle_output(bus, s, !expected_on);
}

}  // namespace tensimo
