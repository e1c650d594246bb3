#pragma once

#include <string_view>

namespace tensimo {

// Where a source's own connection goes: straight to the supply, or to the Tensimo app.
// A text the host stores that this version does not know is kept apart: the worker
// connects directly for it, while the property sheet shows it as neither choice.
enum class SourceMode { direct, bridge, unrecognised };

// The link of a direct connection. An unknown text connects over the serial port, but
// the address read over COM asks for the serial choice itself.
enum class Transport { serial, udp, unrecognised };

// The texts of the "mode" and "transport" settings, as scene collections hold them.
constexpr const char* setting_text(SourceMode mode) {
    switch (mode) {
        case SourceMode::direct:
            return "direct";
        case SourceMode::bridge:
            return "bridge";
        case SourceMode::unrecognised:
            break;
    }
    return "";
}

constexpr const char* setting_text(Transport transport) {
    switch (transport) {
        case Transport::serial:
            return "serial";
        case Transport::udp:
            return "udp";
        case Transport::unrecognised:
            break;
    }
    return "";
}

constexpr SourceMode parse_source_mode(std::string_view text) {
    for (const SourceMode mode : {SourceMode::direct, SourceMode::bridge})
        if (text == setting_text(mode))
            return mode;
    return SourceMode::unrecognised;
}

constexpr Transport parse_transport(std::string_view text) {
    for (const Transport transport : {Transport::serial, Transport::udp})
        if (text == setting_text(transport))
            return transport;
    return Transport::unrecognised;
}

}  // namespace tensimo
