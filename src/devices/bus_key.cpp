/*
 * Derives a line's serial speed and the key under which connections are shared.
 */
#include "devices/bus_key.hpp"

#include "types/supply_models.hpp"

namespace tensimo {

int line_speed(const SupplyLine& s) {
    const int speed = s.model_row().line_speed;
    return speed != 0 ? speed : s.baud;
}

std::string bus_key(const SupplyLine& s) {
    if (s.mode == SourceMode::bridge)
        return "bridge";
    // The address is left out, so supplies at different addresses share one port's Bus.
    if (s.transport == Transport::udp)
        return "udp:" + std::to_string(s.port);
    return "serial:" + s.com + ":" + std::to_string(line_speed(s));
}

}  // namespace tensimo
