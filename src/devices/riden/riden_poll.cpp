/*
 * Reads the register block chosen by the line's read_setpoints and decodes it into the caller's
 * Reading, which stays unchanged when the reply is rejected.
 */
#include "devices/riden/riden_poll.hpp"

#include <stdexcept>

#include "devices/riden/modbus.hpp"
#include "types/messages.hpp"

namespace tensimo {

void riden_poll(Bus& bus, const SupplyLine& s, Reading& reading) {
    const ModbusFrame reply =
        read_holding_registers(bus, s.slave, riden_poll_first_register(s), riden_poll_register_count(s));
    if (!decode_riden_block(s, reply, reading))
        throw std::runtime_error(messages::riden_no_valid_response);
}

}  // namespace tensimo
