/*
 * Switches a RIDEN supply's output and writes its set-points, throwing a message key when a reply
 * fails its check. A preset runs as read, check, write, read back: the first block proves the
 * output off and gives the scales and limits, the second confirms the result. Nothing is rolled
 * back, so a failure after the first write can leave the new current limit with the old voltage.
 */
#include "devices/riden/riden_control.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "devices/riden/modbus.hpp"
#include "types/messages.hpp"

namespace tensimo {
namespace {

constexpr int riden_block_first = riden_set_voltage;  // registers 8..20
// Has to equal what riden_poll_register_count gives with set-points on, since the decoder accepts
// no other length.
constexpr int riden_block_count = 13;

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

// Registers 8..20 of a RIDEN, with the set-points decoded.
struct RidenBlock {
    ModbusFrame reply;
    Reading reading;
    bool decoded = false;

    bool output_confirmed_off() const { return decoded && reading.output_known && !reading.output_on; }
    // Does no length check, so use it only once decoded is true.
    std::uint16_t value(int register_number) const {
        return register_in_reply(reply, riden_block_first, register_number);
    }
};

RidenBlock read_riden_block(Bus& bus, const SupplyLine& line) {
    SupplyLine with_setpoints = line;
    with_setpoints.read_setpoints = true;
    RidenBlock block;
    block.reply = read_holding_registers(bus, line.slave, riden_block_first, riden_block_count);
    block.decoded = decode_riden_block(with_setpoints, block.reply, block.reading);
    return block;
}

// Scales and the usable current of a RIDEN preset.
struct RidenPresetScale {
    double voltage;
    double current;
    double max_current;
};

RidenPresetScale riden_preset_scale(const SupplyLine& s, const SupplyModel& model, const RidenBlock& block) {
    const int range = block.value(riden_current_range);
    const bool two_ranges = model.riden.fine_current != 0;
    // The poll shows any other range as the coarse one; a preset is not written on a guess.
    if (two_ranges && range > 1)
        fail(messages::riden_current_range_unknown);
    const RidenDivisors divisors = riden_divisors(s.model_row(), range);
    const bool fine = two_ranges && range == 0;
    return {
        divisors.voltage, divisors.current,
        fine ? std::min(model.max_preset_current, model.riden.fine_max_current) : model.max_preset_current};
}

}  // namespace

bool riden_output_state(Bus& bus, const SupplyLine& s) {
    const ModbusFrame reply = read_holding_registers(bus, s.slave, riden_output, 1);
    // Seven bytes: three of header, two of data, two of CRC; the register's high byte must be 0
    // and its low byte 0 or 1.
    const bool well_formed = reply.size() == 7 && reply[0] == s.slave && reply[1] == modbus_read_holding &&
                             reply[2] == 2 && reply[3] == 0 && reply[4] <= 1 && has_valid_crc(reply);
    if (!well_formed)
        fail(messages::riden_output_unknown);
    return reply[4] == 1;
}

void riden_switch_output(Bus& bus, const SupplyLine& s, bool on) {
    const ModbusFrame request = write_single_request(s.slave, riden_output, on ? 1 : 0);
    if (modbus_exchange(bus, request) != request)
        fail(messages::riden_toggle_no_echo);
}

void riden_apply_preset(Bus& bus, const SupplyLine& s, const SupplyModel& model, const QuickPreset& preset,
                        const std::function<bool()>& still_current) {
    const RidenBlock before = read_riden_block(bus, s);
    // Also proves the block was decoded, which the register reads below depend on.
    if (!before.output_confirmed_off())
        fail(messages::preset_needs_confirmed_off);
    const RidenPresetScale scale = riden_preset_scale(s, model, before);
    const double input_voltage = before.value(riden_input_voltage) / 100.0;
    // The set voltage has to stay 1 V under the input: 20.00 V in allows 19 V at most, or less if
    // the model's limit is lower.
    if (input_voltage <= 1.0 || preset.voltage > std::min(input_voltage - 1.0, model.max_preset_voltage) ||
        preset.current > scale.max_current)
        fail(riden_setpoint_out_of_range);

    if (!still_current())
        fail(messages::stale_preset);
    write_register(bus, s.slave, riden_set_current, preset.current, scale.current);
    // Asked again because the exchange before it takes time, in which the preset may have gone
    // stale.
    if (!still_current())
        fail(messages::stale_preset);
    write_register(bus, s.slave, riden_set_voltage, preset.voltage, scale.voltage);

    const RidenBlock after = read_riden_block(bus, s);
    const Reading& r = after.reading;
    // The write rounds to the nearest step, so up to half a step may differ; 0.51 adds room for
    // floating-point error. At scale 100 that is 0.0051.
    const bool confirmed = after.output_confirmed_off() && r.set_voltage && r.set_current &&
                           std::abs(*r.set_voltage - preset.voltage) <= 0.51 / scale.voltage &&
                           std::abs(*r.set_current - preset.current) <= 0.51 / scale.current;
    if (!confirmed)
        fail(messages::setpoints_not_confirmed);
}

}  // namespace tensimo
