#pragma once

#include <cstdio>
#include <string>

#include "devices/riden/modbus.hpp"

namespace tensimo::test {

// A frame as the simulators log it: upper-case hex bytes separated by blanks.
inline std::string modbus_hex(const ModbusFrame& frame) {
    std::string text;
    for (const std::uint8_t byte : frame) {
        char part[4];
        std::snprintf(part, sizeof part, " %02X", byte);
        text += part;
    }
    return text.empty() ? text : text.substr(1);
}

}  // namespace tensimo::test
