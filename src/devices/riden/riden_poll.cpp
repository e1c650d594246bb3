#include "devices/riden/riden_poll.hpp"

#include <stdexcept>

#include "devices/riden/modbus.hpp"
#include "types/messages.hpp"

namespace tensimo {
namespace {

constexpr Nanos extras_period = 1'000'000'000;
constexpr int temperature_count = riden_temperature - riden_temperature_sign + 1;
constexpr int counters_count = riden_energy_low - riden_charge_high + 1;

// One of the two pieces per call, at most once a second. A piece that does not come
// back is left as it was and tried again in its turn; it never fails the poll.
void refresh_extras(Bus& bus, const SupplyLine& s, RidenExtras& extras) {
    if (steady_now() - extras.read_at < extras_period)
        return;
    extras.read_at = steady_now();
    const bool counters = extras.counters_next;
    extras.counters_next = !counters;
    const int first = counters ? riden_charge_high : riden_temperature_sign;
    const int count = counters ? counters_count : temperature_count;
    const ModbusFrame reply = read_holding_registers(bus, s.slave, first, count);
    if (!is_read_reply(reply, s.slave, count))
        return;
    const auto word = [&](int register_number) { return register_in_reply(reply, first, register_number); };
    if (counters) {
        extras.charge_ah = riden_counter_value(word(riden_charge_high), word(riden_charge_high + 1));
        extras.energy_wh = riden_counter_value(word(riden_charge_high + 2), word(riden_energy_low));
    } else {
        extras.temperature_c = riden_temperature_value(word(riden_temperature_sign), word(riden_temperature));
    }
}

}  // namespace

void riden_poll(Bus& bus, const SupplyLine& s, Reading& reading) {
    const ModbusFrame reply =
        read_holding_registers(bus, s.slave, riden_poll_first_register(s), riden_poll_register_count(s));
    if (!decode_riden_block(s, reply, reading))
        throw std::runtime_error(messages::riden_no_valid_response);
    if (!s.read_panel_extras)
        return;
    RidenExtras& extras = bus.riden_extras[s.slave];
    refresh_extras(bus, s, extras);
    reading.panel.temperature_c = extras.temperature_c;
    reading.panel.charge_ah = extras.charge_ah;
    reading.panel.energy_wh = extras.energy_wh;
}

}  // namespace tensimo
