#pragma once

#include <optional>

#include "devices/bus.hpp"
#include "types/supply_identity.hpp"

namespace tensimo {

// What the supply on the line (the line's RIDEN slave) says it is, asked the first
// time after the connection opened and remembered until it closes (Bus lock held).
// A supply that does not answer, or answers something else, is not asked again and
// gives nothing; no failure leaves this function.
std::optional<SupplyIdentity> identity_once(Bus& bus, const SupplyLine& line);

// One question, no memory: a KORAD/KWR102 "*IDN?", a RIDEN read of registers 0..3.
std::optional<SupplyIdentity> ask_korad_identity(Bus& bus);
std::optional<SupplyIdentity> ask_riden_identity(Bus& bus, int slave);

}  // namespace tensimo
