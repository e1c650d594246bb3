#include "devices/bus_key.hpp"

#include "devices/korad_protocol.hpp"

namespace tensimo {

int line_speed(const SourceSettings& s) {
    if (is_riden_model(s.model))
        return s.baud;
    return is_kwr102_model(s.model) ? 115200 : 9600;
}

std::string bus_key(const SourceSettings& s) {
    if (s.mode == "bridge")
        return "bridge";
    if (s.transport == "udp")
        return "udp:" + std::to_string(s.port);
    return "serial:" + s.com + ":" + std::to_string(line_speed(s));
}

}  // namespace tensimo
