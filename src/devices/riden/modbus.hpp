#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "devices/bus.hpp"
#include "types/front_panel.hpp"
#include "types/messages.hpp"

namespace tensimo {

using ModbusFrame = std::vector<std::uint8_t>;

inline constexpr std::uint8_t modbus_read_holding = 0x03;
inline constexpr std::uint8_t modbus_write_single = 0x06;

// Registers of a RIDEN supply as this module uses them.
enum RidenRegister : int {
    riden_temperature_sign = 4,
    riden_temperature = 5,
    riden_set_voltage = 8,
    riden_set_current = 9,
    riden_voltage = 10,
    riden_current = 11,
    riden_input_voltage = 14,
    riden_protection = 16,
    riden_regulation = 17,
    riden_output = 18,
    riden_current_range = 20,
    riden_charge_high = 38,  // mAh, 32 bits high word first, then mWh the same way
    riden_energy_low = 41,
    riden_ovp_threshold = 82,
    riden_ocp_threshold = 83,
};

// CRC-16/MODBUS: reflected polynomial 0xA001, initial value 0xFFFF.
std::uint16_t modbus_crc(std::span<const std::uint8_t> bytes);
// True when the frame ends in the CRC (low byte first) of everything before it.
bool has_valid_crc(std::span<const std::uint8_t> frame);
// Appends the CRC, low byte first.
void append_crc(ModbusFrame& frame);

ModbusFrame read_holding_request(int slave, int first_register, int count);
ModbusFrame write_single_request(int slave, int register_number, std::uint16_t value);

// Register value n of a read reply whose block starts at first_register (no checks).
std::uint16_t register_in_reply(std::span<const std::uint8_t> reply, int first_register, int register_number);

struct RidenDivisors {
    double voltage = 100;
    double current = 100;
};
// Register value / divisor = volts or amperes; range is register 20, read on every model
// and heeded by those with two current ranges.
RidenDivisors riden_divisors(const SupplyModel& model, int current_range);

// Sends a request on the serial port and returns what came back, unchecked (lock held).
ModbusFrame modbus_exchange(Bus& bus, const ModbusFrame& request);
ModbusFrame read_holding_registers(Bus& bus, int slave, int first_register, int count);

// The poll's register block: 8..20 with set-points shown, 10..20 without.
int riden_poll_first_register(const SupplyLine& line);
int riden_poll_register_count(const SupplyLine& line);

// Fills the Reading from the poll's block; false when the reply is not exactly that block.
bool decode_riden_block(const SupplyLine& line, std::span<const std::uint8_t> reply, Reading& reading);

// A read reply of exactly `count` registers from `slave` with a good CRC.
bool is_read_reply(std::span<const std::uint8_t> reply, int slave, int count);
// Registers 16 and 17 of the block: 0 none, 1 OVP, 2 OCP (any other a protection of
// a kind we do not know); 0 CV, 1 CC, shown only while the output is on.
Protection riden_protection_state(std::uint16_t value);
Regulation riden_regulation_state(std::uint16_t value, bool output_on);
// Registers 4-5: a sign (1 below zero) and degrees Celsius.
double riden_temperature_value(std::uint16_t sign, std::uint16_t degrees);
// Two registers, high word first, ÷ 1000 (mAh to Ah, mWh to Wh).
double riden_counter_value(std::uint16_t high, std::uint16_t low);

inline constexpr const char* riden_setpoint_out_of_range = messages::riden_preset_out_of_range;

// Writes value × scale (nearest, halves away from zero) and checks the echo; never
// repeats. A product that does not fit a register throws riden_setpoint_out_of_range
// before anything is sent.
void write_register(Bus& bus, int slave, int register_number, double value, double scale);

}  // namespace tensimo
