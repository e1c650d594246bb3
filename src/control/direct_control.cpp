#include "control/direct_control.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "control/quick_presets.hpp"
#include "devices/korad_protocol.hpp"
#include "devices/modbus.hpp"
#include "devices/pause.hpp"
#include "types/supply_models.hpp"

namespace tensimo {
namespace {

constexpr double korad_confirm_tolerance = 0.0051;
constexpr int riden_block_first = riden_set_voltage;  // registers 8..20
constexpr int riden_block_count = 13;
constexpr const char* not_confirmed = "Zasilacz nie potwierdził obu nastaw przy OFF; bez ponawiania";
constexpr const char* stale_preset = "Anulowano nieaktualną szybką nastawę";

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

std::string setpoint_cache_key(const SourceSettings& s) { return s.model + ":" + s.ip; }

// Registers 8..20 of a RIDEN, with the set-points decoded.
struct RidenBlock {
    ModbusFrame reply;
    Reading reading;
    bool decoded = false;

    bool output_confirmed_off() const { return decoded && reading.output_known && !reading.output_on; }
    std::uint16_t value(int register_number) const {
        return register_in_reply(reply, riden_block_first, register_number);
    }
};

RidenBlock read_riden_block(Bus& bus, const SourceSettings& settings) {
    SourceSettings with_setpoints = settings;
    with_setpoints.show_setpoints = true;
    RidenBlock block;
    block.reply = read_holding_registers(bus, settings.slave, riden_block_first, riden_block_count);
    block.decoded = decode_riden_block(with_setpoints, block.reply, block.reading);
    return block;
}

// Scales and the usable current of a RIDEN preset.
struct RidenPresetScale {
    double voltage;
    double current;
    double max_current;
};

RidenPresetScale riden_preset_scale(const SourceSettings& s, const SupplyModel& model,
                                    const RidenBlock& block) {
    const int range = block.value(riden_current_range);
    const bool two_ranges = model.riden.fine_current != 0;
    // The poll shows any other range as the coarse one; a preset is not written on a guess.
    if (two_ranges && range > 1)
        fail("Nieznany zakres prądowy RIDEN");
    const RidenDivisors divisors = riden_divisors(s.model, range);
    const bool fine = two_ranges && range == 0;
    return {
        divisors.voltage, divisors.current,
        fine ? std::min(model.max_preset_current, model.riden.fine_max_current) : model.max_preset_current};
}

void apply_riden_preset(Bus& bus, const SourceSettings& s, const SupplyModel& model,
                        const QuickPreset& preset, const std::function<bool()>& still_current) {
    const RidenBlock before = read_riden_block(bus, s);
    if (!before.output_confirmed_off())
        fail("Szybka nastawa wymaga potwierdzonego wyjścia OFF");
    const RidenPresetScale scale = riden_preset_scale(s, model, before);
    const double input_voltage = before.value(riden_input_voltage) / 100.0;
    if (input_voltage <= 1.0 || preset.voltage > std::min(input_voltage - 1.0, model.max_preset_voltage) ||
        preset.current > scale.max_current)
        fail(riden_setpoint_out_of_range);

    if (!still_current())
        fail(stale_preset);
    write_register(bus, s.slave, riden_set_current, preset.current, scale.current);
    if (!still_current())
        fail(stale_preset);
    write_register(bus, s.slave, riden_set_voltage, preset.voltage, scale.voltage);

    const RidenBlock after = read_riden_block(bus, s);
    const Reading& r = after.reading;
    const bool confirmed = after.output_confirmed_off() && r.set_voltage && r.set_current &&
                           std::abs(*r.set_voltage - preset.voltage) <= 0.51 / scale.voltage &&
                           std::abs(*r.set_current - preset.current) <= 0.51 / scale.current;
    if (!confirmed)
        fail(not_confirmed);
}

void apply_korad_preset(Bus& bus, const SourceSettings& s, const SupplyModel& model,
                        const QuickPreset& preset, const std::function<bool()>& still_current) {
    if (preset.voltage > model.max_preset_voltage || preset.current > model.max_preset_current)
        fail(setpoint_out_of_range);
    const std::string current_command = set_current_command(s.model, preset.current);
    const std::string voltage_command = set_voltage_command(s.model, preset.voltage);
    bus.setpoint_cache.erase(setpoint_cache_key(s));

    if (!still_current())
        fail(stale_preset);
    bus.send(current_command);
    pause_for(command_pause);
    if (!still_current())
        fail(stale_preset);
    bus.send(voltage_command);
    pause_for(command_pause);

    const double set_voltage = parse_number(bus.transact(korad_query(s.model, KoradQuery::set_voltage)));
    const double set_current = parse_number(bus.transact(korad_query(s.model, KoradQuery::set_current)));
    if (std::abs(set_voltage - preset.voltage) > korad_confirm_tolerance ||
        std::abs(set_current - preset.current) > korad_confirm_tolerance || read_output_state(bus, s))
        fail(not_confirmed);
    bus.setpoint_cache[setpoint_cache_key(s)] = SetpointCacheEntry{set_voltage, set_current, steady_now()};
}

}  // namespace

bool read_output_state(Bus& bus, const SourceSettings& s) {
    const SupplyModel& model = supply_model(s.model);
    if (!model.output_control)
        fail("Nieobsługiwany model START/STOP");
    if (model.family == SupplyFamily::riden) {
        const ModbusFrame reply = read_holding_registers(bus, s.slave, riden_output, 1);
        const bool well_formed = reply.size() == 7 && reply[0] == s.slave &&
                                 reply[1] == modbus_read_holding && reply[2] == 2 && reply[3] == 0 &&
                                 reply[4] <= 1 && has_valid_crc(reply);
        if (!well_formed)
            fail("Brak wiarygodnego stanu wyjścia RIDEN");
        return reply[4] == 1;
    }
    if (model.family == SupplyFamily::kwr102) {
        const double value = parse_number(bus.transact(korad_query(s.model, KoradQuery::output_state)));
        if (value != 0 && value != 1)
            fail("Nieznany stan wyjścia KWR102");
        return value == 1;
    }
    std::string reply = bus.transact(korad_query(s.model, KoradQuery::output_state));
    while (reply.size() > 1 && (reply.back() == '\r' || reply.back() == '\n'))
        reply.pop_back();
    if (reply.size() != 1)
        fail("Nieznany stan wyjścia KORAD");
    return (static_cast<unsigned char>(reply[0]) & 0x40) != 0;
}

void toggle_output(Bus& bus, const SourceSettings& s, bool desired_on) {
    if (supply_model(s.model).family == SupplyFamily::riden) {
        const ModbusFrame request = write_single_request(s.slave, riden_output, desired_on ? 1 : 0);
        if (modbus_exchange(bus, request) != request)
            fail("Brak poprawnego echa START/STOP RIDEN; bez ponawiania");
    } else {
        bus.send(output_command(s.model, desired_on));
    }
    pause_for(command_pause);
    if (read_output_state(bus, s) != desired_on)
        fail("Zasilacz nie potwierdził zmiany wyjścia; bez ponawiania");
}

void apply_preset(Bus& bus, const SourceSettings& settings, int preset,
                  const std::function<bool()>& still_current) {
    const QuickPreset& chosen = quick_presets.at(static_cast<std::size_t>(preset));
    const SupplyModel& model = supply_model(settings.model);
    if (!model.presets)
        fail("Nieobsługiwany model szybkich nastaw");
    if (model.family == SupplyFamily::riden)
        apply_riden_preset(bus, settings, model, chosen, still_current);
    else
        apply_korad_preset(bus, settings, model, chosen, still_current);
}

}  // namespace tensimo
