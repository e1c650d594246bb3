/*
 * Builds Modbus RTU requests, exchanges them over the Bus's serial port, and turns register values
 * into readings. A request is framed with its CRC and sent by modbus_exchange, which hands back
 * the returned bytes unchecked, so the caller has to test them with is_read_reply or compare them
 * with the request. decode_riden_block does that test before it takes registers out of the reply.
 * Apart from the port there is no shared state.
 */
#include "devices/riden/modbus.hpp"

#include <cmath>
#include <stdexcept>

#include "types/supply_models.hpp"
#include "types/messages.hpp"

namespace tensimo {
namespace {

// Covers the whole reply, counted from the end of the write: bytes that trickle in do not extend
// the 0.7 s.
constexpr Nanos modbus_reply_limit = 700'000'000;

void append_word(ModbusFrame& frame, int value) {
    frame.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

bool reply_complete(const ModbusFrame& reply, std::size_t expected_for_write, bool is_write) {
    // Tested before the byte count, because an exception carries its code in that place: code 2
    // would read as a reply of 7 bytes, and the wait would run to the limit.
    if (reply.size() >= 5 && (reply[1] & 0x80))
        return true;  // exception reply
    if (reply.size() < 3)
        return false;
    // A read reply has three bytes ahead of the data and two of CRC after it, so 13 registers make
    // 26 + 5 = 31 bytes.
    const std::size_t expected = is_write ? expected_for_write : std::size_t{reply[2]} + 5;
    return reply.size() >= expected;
}

}  // namespace

std::uint16_t modbus_crc(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001)
                            : static_cast<std::uint16_t>(crc >> 1);
    }
    return crc;
}

bool has_valid_crc(std::span<const std::uint8_t> frame) {
    // Leaves at least one byte to check and keeps size() - 2 from wrapping around on a shorter
    // frame.
    if (frame.size() < 3)
        return false;
    const std::uint16_t crc = modbus_crc(frame.first(frame.size() - 2));
    return frame[frame.size() - 2] == (crc & 0xFF) && frame[frame.size() - 1] == (crc >> 8);
}

void append_crc(ModbusFrame& frame) {
    const std::uint16_t crc = modbus_crc(frame);
    frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<std::uint8_t>(crc >> 8));
}

ModbusFrame read_holding_request(int slave, int first_register, int count) {
    ModbusFrame frame{static_cast<std::uint8_t>(slave), modbus_read_holding};
    append_word(frame, first_register);
    append_word(frame, count);
    append_crc(frame);
    return frame;
}

ModbusFrame write_single_request(int slave, int register_number, std::uint16_t value) {
    ModbusFrame frame{static_cast<std::uint8_t>(slave), modbus_write_single, 0,
                      static_cast<std::uint8_t>(register_number & 0xFF)};
    append_word(frame, value);
    append_crc(frame);
    return frame;
}

std::uint16_t register_in_reply(std::span<const std::uint8_t> reply, int first_register,
                                int register_number) {
    // Skips slave, function and byte count, then two bytes per register: register 10 in a block
    // from 8 sits at 3 + 2 * 2 = 7.
    const std::size_t offset = 3 + 2 * static_cast<std::size_t>(register_number - first_register);
    return static_cast<std::uint16_t>((reply[offset] << 8) | reply[offset + 1]);
}

RidenDivisors riden_divisors(const SupplyModel& model, int current_range) {
    const RidenScaling& scaling = model.riden;
    // A nonzero fine_current marks a model with two ranges; there register 20 at 0 selects the
    // fine one and any other value the coarse one.
    const bool fine = scaling.fine_current != 0 && current_range == 0;
    return {scaling.voltage, fine ? scaling.fine_current : scaling.current};
}

ModbusFrame modbus_exchange(Bus& bus, const ModbusFrame& request) {
    // Late bytes of an earlier reply would otherwise be taken for the start of this one.
    bus.com_handle.discard_input();
    if (!bus.com_handle.write_all(request.data(), request.size()))
        throw std::runtime_error(messages::modbus_error);
    const bool is_write = request.size() > 1 && request[1] == modbus_write_single;
    const Nanos written_at = steady_now();
    ModbusFrame reply;
    std::uint8_t buffer[256];
    for (;;) {
        const Nanos left = written_at + modbus_reply_limit - steady_now();
        if (left <= 0)
            break;
        const long received = bus.com_handle.read_some(buffer, sizeof buffer, left);
        // A failed read ends the wait like a timeout: the caller gets what has arrived so far,
        // possibly nothing, and its own check rejects it.
        if (received < 0)
            break;
        reply.insert(reply.end(), buffer, buffer + received);
        if (received > 0 && reply_complete(reply, 8, is_write))
            break;
    }
    return reply;
}

ModbusFrame read_holding_registers(Bus& bus, int slave, int first_register, int count) {
    return modbus_exchange(bus, read_holding_request(slave, first_register, count));
}

int riden_poll_first_register(const SupplyLine& s) {
    return s.read_setpoints ? riden_set_voltage : riden_voltage;
}

int riden_poll_register_count(const SupplyLine& s) {
    return riden_current_range - riden_poll_first_register(s) + 1;
}

bool is_read_reply(std::span<const std::uint8_t> reply, int slave, int count) {
    const std::size_t data_bytes = 2 * static_cast<std::size_t>(count);
    return reply.size() == data_bytes + 5 && reply[0] == slave && reply[1] == modbus_read_holding &&
           reply[2] == data_bytes && has_valid_crc(reply);
}

Protection riden_protection_state(std::uint16_t value) {
    switch (value) {
        case 0:
            return Protection::none;
        case 1:
            return Protection::ovp;
        case 2:
            return Protection::ocp;
        default:
            return Protection::unknown_kind;
    }
}

Regulation riden_regulation_state(std::uint16_t value, bool output_on) {
    if (!output_on || value > 1)
        return Regulation::unknown;
    return value == 1 ? Regulation::cc : Regulation::cv;
}

double riden_temperature_value(std::uint16_t sign, std::uint16_t degrees) {
    return sign == 1 ? -static_cast<double>(degrees) : static_cast<double>(degrees);
}

double riden_counter_value(std::uint16_t high, std::uint16_t low) {
    // Widened before the shift so a high word from 0x8000 up stays positive; high 1 and low 2 give
    // 65538 / 1000 = 65.538.
    return static_cast<double>((static_cast<std::uint32_t>(high) << 16) | low) / 1000.0;
}

bool decode_riden_block(const SupplyLine& s, std::span<const std::uint8_t> reply, Reading& reading) {
    const int first = riden_poll_first_register(s);
    // Rejected before anything is written, so a bad reply leaves the Reading as it was.
    if (!is_read_reply(reply, s.slave, riden_poll_register_count(s)))
        return false;
    auto value = [&](int register_number) {
        return static_cast<double>(register_in_reply(reply, first, register_number));
    };
    const RidenDivisors divisors =
        riden_divisors(s.model_row(), register_in_reply(reply, first, riden_current_range));
    reading.voltage = value(riden_voltage) / divisors.voltage;
    reading.current = value(riden_current) / divisors.current;
    if (s.read_setpoints) {
        reading.set_voltage = value(riden_set_voltage) / divisors.voltage;
        reading.set_current = value(riden_set_current) / divisors.current;
    } else {
        reading.set_voltage.reset();
        reading.set_current.reset();
    }
    reading.valid = true;
    reading.sampled_at = steady_now();
    const std::uint16_t output = register_in_reply(reply, first, riden_output);
    // A register value above 1 leaves the output unknown and output_on false, and with that the
    // regulation unknown too.
    reading.output_known = output <= 1;
    reading.output_on = output == 1;
    reading.panel.input_voltage_v = value(riden_input_voltage) / 100;
    reading.panel.protection = riden_protection_state(register_in_reply(reply, first, riden_protection));
    reading.panel.regulation =
        riden_regulation_state(register_in_reply(reply, first, riden_regulation), reading.output_on);
    return true;
}

void write_register(Bus& bus, int slave, int register_number, double value, double scale) {
    // Cut to 16 bits, a negative or oversized product would become some other set-point.
    const double scaled = std::round(value * scale);
    // Written as a negated range test so that NaN is refused as well.
    if (!(scaled >= 0 && scaled <= 0xFFFF))
        throw std::runtime_error(riden_setpoint_out_of_range);
    const ModbusFrame request =
        write_single_request(slave, register_number, static_cast<std::uint16_t>(scaled));
    // The echo is the request byte for byte, so an exception, a cut reply or silence all end here;
    // the supply may still have taken the value.
    if (modbus_exchange(bus, request) != request)
        throw std::runtime_error(messages::riden_setpoint_no_echo);
}

}  // namespace tensimo
