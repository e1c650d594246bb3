/*
 * Asks a supply who it is, by text query or Modbus read, and turns an exchange that throws into an
 * empty result. identity_once puts the memory in bus.identities in front of the two questions.
 */
#include "devices/identity_read.hpp"

#include <array>
#include <exception>

#include "devices/riden/modbus.hpp"
#include "types/supply_models.hpp"

namespace tensimo {

std::optional<SupplyIdentity> ask_korad_identity(Bus& bus) {
    try {
        return korad_identity(bus.transact("*IDN?"));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<SupplyIdentity> ask_riden_identity(Bus& bus, int slave) {
    try {
        const ModbusFrame reply = read_holding_registers(bus, slave, 0, 4);
        // Four registers make a 13-byte frame: slave, function and byte count, 4 x 2 = 8 data
        // bytes, then two of CRC.
        if (reply.size() != 13 || reply[0] != slave || reply[1] != modbus_read_holding || reply[2] != 8 ||
            !has_valid_crc(reply))
            return std::nullopt;
        std::array<std::uint16_t, 4> registers{};
        for (int r = 0; r < 4; ++r)
            registers[static_cast<std::size_t>(r)] = register_in_reply(reply, 0, r);
        return riden_identity(registers);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<SupplyIdentity> identity_once(Bus& bus, const SupplyLine& s) {
    const bool riden = s.model_row().family == SupplyFamily::riden;
    // One entry for the text supply of the line; one per slave on a RIDEN line.
    const int key = riden ? s.slave : 0;
    // The test is whether the key exists, not whether it holds an identity, so a stored empty
    // answer also returns here.
    if (const auto known = bus.identities.find(key); known != bus.identities.end())
        return known->second;
    std::optional<SupplyIdentity> identity =
        riden ? ask_riden_identity(bus, s.slave) : ask_korad_identity(bus);
    bus.identities[key] = identity;
    return identity;
}

}  // namespace tensimo
