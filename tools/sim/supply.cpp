/*
 * Simulates bench power supplies that answer either text commands or 8-byte Modbus frames. Both
 * entry points work on the same kind of SupplyState: they advance the panel to the given time,
 * then read or change the state. Voltage and current are not stored but worked out from the
 * set-points, the load and the time whenever they are needed. Accepted set-points are capped at
 * the model's limits, and of the faults the code here tests only stuck_output.
 */
#include "sim/supply.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

#include "devices/riden/modbus.hpp"

namespace tensimo::sim {
namespace {

// The register image runs from 0 through riden_ocp_threshold. The read check in riden_execute uses
// the same count, which keeps its indexing inside the vector.
constexpr int riden_register_count = riden_ocp_threshold + 1;

std::string fixed(double value, int decimals) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, result.ptr);
}

// The shortest text that reads back as the value, for reports finer than the usual two decimals.
std::string shortest(double value) {
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// The whole rest of the command must be one finite number: with prefix "VSET1:", "VSET1:5.00"
// gives 5, while "VSET1:5.00V" and a bare "VSET1:" give nothing. from_chars also accepts "inf" and
// "nan", hence the isfinite test.
std::optional<double> number_after(std::string_view command, std::string_view prefix) {
    if (!command.starts_with(prefix))
        return std::nullopt;
    const std::string_view digits = command.substr(prefix.size());
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Clamping comes before the cast, since the cast alone would wrap: 700 with divisor 100 is 70000,
// which is held at 65535 instead of turning into 4464.
std::uint16_t scaled(double value, double divisor) {
    return static_cast<std::uint16_t>(std::clamp(std::lround(value * divisor), 0L, 65535L));
}

// Builds a fresh image for each read. Identity goes in first and the panel last, so where two
// steps write the same register the later one wins.
std::vector<std::uint16_t> riden_registers(const SupplyState& s, double seconds) {
    const RidenDivisors divisors = riden_divisors(supply_model(s.model), s.current_range);
    const Measurement m = measure(s, seconds);
    const long centiwatts = std::lround(m.voltage * m.current * 100);
    std::vector<std::uint16_t> registers(riden_register_count, 0);
    fill_identity_registers(s.identity, s.model, registers);
    registers[riden_set_voltage] = scaled(s.reported_set_voltage.value_or(s.set_voltage), divisors.voltage);
    registers[riden_set_current] = scaled(s.reported_set_current.value_or(s.set_current), divisors.current);
    registers[riden_voltage] = scaled(m.voltage, divisors.voltage);
    registers[riden_current] = scaled(m.current, divisors.current);
    // Power needs 32 bits, high word first: 50 V at 14 A is 70000 hundredths of a watt, stored as
    // 1 here and 4464 in the next register.
    registers[12] = static_cast<std::uint16_t>(centiwatts >> 16);
    registers[13] = static_cast<std::uint16_t>(centiwatts & 0xFFFF);
    registers[riden_input_voltage] = scaled(s.input_voltage, 100);
    registers[17] = m.constant_current ? 1 : 0;
    // A forced raw value hides the real output state until an output write clears it in
    // riden_write.
    registers[riden_output] = static_cast<std::uint16_t>(s.output_register.value_or(s.output_on ? 1 : 0));
    registers[riden_current_range] = static_cast<std::uint16_t>(s.current_range);
    riden_panel_registers(s, seconds, registers);
    return registers;
}

// The top bit of the function code marks a refusal, so a failed 0x06 comes back as 0x86. The CRC
// must be appended last, as it covers the three bytes before it.
Bytes exception_reply(std::uint8_t slave, std::uint8_t function, std::uint8_t code) {
    Bytes reply{slave, static_cast<std::uint8_t>(function | 0x80), code};
    append_crc(reply);
    return reply;
}

// Returns false when the value is refused, which the caller turns into exception 0x03. Set-points
// above the model's limit are capped and still count as accepted. The divisors follow the current
// range, so a raw value can mean something else after a range change.
bool riden_write(SupplyState& s, int register_number, std::uint16_t value) {
    const RidenDivisors divisors = riden_divisors(supply_model(s.model), s.current_range);
    switch (register_number) {
        case riden_set_voltage:
            s.set_voltage = std::min(value / divisors.voltage, maximum_voltage(s.model));
            return true;
        case riden_set_current:
            s.set_current = std::min(value / divisors.current, maximum_current(s.model));
            return true;
        case riden_output:
            // With a stuck output, a write of 0 or 1 is still acknowledged, but neither the output
            // nor a forced register value changes.
            if (s.fault != Fault::stuck_output) {
                s.output_on = value == 1;
                s.output_register.reset();
            }
            return value <= 1;
        case riden_current_range:
            s.current_range = value != 0 ? 1 : 0;
            return true;
        default:
            return riden_panel_write(s, register_number, value);
    }
}

}  // namespace

std::optional<Fault> fault_from_name(std::string_view name) {
    static constexpr std::pair<std::string_view, Fault> names[] = {
        {"none", Fault::none},
        {"silent", Fault::silent},
        {"silent-status", Fault::silent_status},
        {"garbage", Fault::garbage},
        {"truncated", Fault::truncated},
        {"slow", Fault::slow},
        {"badcrc", Fault::bad_crc},
        {"stuck-output", Fault::stuck_output},
        {"eio", Fault::eio},
        {"noise", Fault::noise},
    };
    for (const auto& [known, fault] : names)
        if (known == name)
            return fault;
    return std::nullopt;
}

double maximum_voltage(std::string_view model) {
    if (model.starts_with("RD"))
        return 61.0;
    return model == "KWR102" ? 30.5 : 31.0;
}

// For RD models the fifth and sixth characters give the amperes: "RD6012" yields 12, so 12.1. A
// shorter name, or one without digits there, keeps the default 6, because from_chars leaves its
// target alone on failure.
double maximum_current(std::string_view model) {
    if (model.starts_with("RD")) {
        int amperes = 6;
        if (model.size() >= 6)
            std::from_chars(model.data() + 4, model.data() + 6, amperes);
        return amperes + 0.1;
    }
    if (model == "KWR102")
        return 30.0;
    return model.starts_with("KA3010") ? 10.1 : 5.1;
}

// The lower of the set voltage and the voltage the current limit allows wins. At 5 V and 1 A, 10
// ohms gives 5 V and 0.5 A in constant voltage; 2 ohms gives 2 V and 1 A in constant current. An
// output that is off, or a load of zero or less, reads as all zeros, which also avoids dividing by
// zero.
Measurement measure(const SupplyState& s, double seconds) {
    if (!s.output_on || s.load_ohms <= 0)
        return {};
    double load = s.load_ohms;
    if (s.drifting) {
        // Two slow, incommensurate waves: smooth, bounded and free of accumulated error.
        const double tau = 2 * std::numbers::pi;
        // The factor stays between 0.84 and 1.16, so the load remains positive. It depends on the
        // time alone, so equal times give equal readings.
        load *= 1 + 0.12 * std::sin(tau * seconds / 37.0) + 0.04 * std::sin(tau * seconds / 5.3);
    }
    Measurement m;
    m.voltage = std::min(s.set_voltage, s.set_current * load);
    m.constant_current = s.set_current * load < s.set_voltage;
    m.current = m.voltage / load;
    return m;
}

std::string default_terminator(std::string_view model) { return model == "KA3005P" ? "" : "\n"; }

// Queries return first; everything below them changes state and gives no reply. KWR102 leaves out
// the channel digit, as in "VSET:5" against "VSET1:5". An unknown command falls through the chain
// silently.
std::optional<std::string> korad_execute(SupplyState& s, std::string_view command, double seconds) {
    const bool kwr = s.model == "KWR102";
    const std::string channel = kwr ? "" : "1";
    advance_panel(s, seconds);
    const Measurement m = measure(s, seconds);
    if (command == "*IDN?")
        return identity_reply(s.identity, s.model);
    if (!kwr && command == "STATUS?") {
        const int status =
            (m.constant_current ? 0x00 : 0x01) | (s.output_on ? 0x40 : 0x00) | ka_status_panel_bits(s);
        return std::string(1, static_cast<char>(status));
    }
    if (kwr && command == "OUT?")
        return s.output_on ? "1" : "0";
    if (command == "VOUT" + channel + "?")
        return fixed(m.voltage, 2);
    if (command == "IOUT" + channel + "?")
        return fixed(m.current, 3);
    // An overriding read-back keeps all its digits, so 4.987 is not rounded to 4.99.
    if (command == "VSET" + channel + "?")
        return s.reported_set_voltage ? shortest(*s.reported_set_voltage) : fixed(s.set_voltage, 2);
    if (command == "ISET" + channel + "?")
        return s.reported_set_current ? shortest(*s.reported_set_current) : fixed(s.set_current, 3);
    if (kwr && command == ":SYST:IPADdress?")
        return s.network_ip;
    if (kwr && command == ":SYST:PORT?")
        return s.network_port;
    const std::string separator = kwr ? ":" : "1:";
    // Negative values are ignored, and high ones are capped: "VSET1:40" on a KA3005P sets 31.0.
    if (const auto volts = number_after(command, "VSET" + separator); volts && *volts >= 0)
        s.set_voltage = std::min(*volts, maximum_voltage(s.model));
    else if (const auto amperes = number_after(command, "ISET" + separator); amperes && *amperes >= 0)
        s.set_current = std::min(*amperes, maximum_current(s.model));
    else if (!kwr && korad_panel_command(s, command))
        return std::nullopt;
    else if (command == (kwr ? "OUT:1" : "OUT1") && s.fault != Fault::stuck_output)
        s.output_on = true;
    else if (command == (kwr ? "OUT:0" : "OUT0") && s.fault != Fault::stuck_output)
        s.output_on = false;
    return std::nullopt;
}

std::optional<Bytes> riden_execute(std::vector<SupplyState>& slaves, const Bytes& request, double seconds) {
    if (request.size() != 8 || !has_valid_crc(request))
        return std::nullopt;
    // If two entries share a slave number, the first one answers.
    const auto found = std::find_if(slaves.begin(), slaves.end(),
                                    [&](const SupplyState& s) { return s.slave == request[0]; });
    if (found == slaves.end())
        return std::nullopt;
    advance_panel(*found, seconds);
    const std::uint8_t function = request[1];
    const int address = (request[2] << 8) | request[3];
    // This field is the value to store for a write and the number of registers for a read.
    const int operand = (request[4] << 8) | request[5];
    if (function == modbus_write_single) {
        if (!riden_write(*found, address, static_cast<std::uint16_t>(operand)))
            return exception_reply(request[0], function, 0x03);
        // A successful write echoes the request unchanged, even if the value was capped or the
        // output is stuck, so only a later read shows what was really set.
        return request;
    }
    if (function != modbus_read_holding)
        return exception_reply(request[0], function, 0x01);
    if (operand < 1 || address + operand > riden_register_count)
        return exception_reply(request[0], function, 0x02);
    const std::vector<std::uint16_t> registers = riden_registers(*found, seconds);
    Bytes reply{request[0], function, static_cast<std::uint8_t>(2 * operand)};
    for (int index = address; index < address + operand; ++index) {
        // Registers travel high byte first: 500 is sent as 0x01, 0xF4.
        reply.push_back(static_cast<std::uint8_t>(registers[index] >> 8));
        reply.push_back(static_cast<std::uint8_t>(registers[index] & 0xFF));
    }
    append_crc(reply);
    return reply;
}

}  // namespace tensimo::sim
