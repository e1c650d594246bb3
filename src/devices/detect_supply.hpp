#pragma once

#include <optional>

#include "devices/bus.hpp"
#include "types/supply_identity.hpp"

namespace tensimo {

// A supply found on a port: its model (a row of the model table), the line speed and
// Modbus slave it answered at, and what it said it is.
struct DetectedSupply {
    std::string model;
    int baud = 0;
    int slave = 1;
    SupplyIdentity identity;
};

// Probes the line's serial port through its shared connection, holding the line so
// that no poll runs meanwhile: KORAD "*IDN?" at 9600 and 115200 baud, then RIDEN
// register 0 at 115200, at 9600 and at the other speeds, from slave 1 and the line's
// own slave. The connection is closed afterwards; the next poll opens it as its
// settings say. Nothing when no known supply answered.
std::optional<DetectedSupply> detect_supply(Bus& bus, const SupplyLine& line);

}  // namespace tensimo
