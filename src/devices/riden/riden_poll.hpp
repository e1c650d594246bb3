#pragma once

#include "devices/bus.hpp"

namespace tensimo {

// One measurement of a RIDEN over Modbus RTU (Bus lock held): one read of its register
// block, decoded for the model and its current range; throws a message key when the
// reply is not one.
void riden_poll(Bus& bus, const SupplyLine& line, Reading& reading);

}  // namespace tensimo
