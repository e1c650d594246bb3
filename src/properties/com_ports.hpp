#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/com_ports.hpp"

namespace tensimo {

// Names "COM1" … "COM256" of the serial ports present, in ascending order.
std::vector<std::string> available_com_ports(const DeviceTree& tree = {});

// One entry of the COM list: the value the setting keeps, and what it is.
struct ComPortChoice {
    std::string value;
    std::string description;
    bool present = true;

    bool operator==(const ComPortChoice&) const = default;
};

// The ports present with what each is, in ascending order; then the saved port when
// it is not among them (a name or path of a port that is not present, marked so),
// so that opening the sheet never loses it.
std::vector<ComPortChoice> com_port_choices(const std::string& saved, const DeviceTree& tree = {});

// "COM33 — QinHeng CH340 serial (ttyUSB0)", "COM5 — absent" (translated), or the bare value.
std::string com_port_caption(const ComPortChoice& choice, std::string_view language);

}  // namespace tensimo
