#pragma once

#include <string>
#include <vector>

namespace tensimo {

// Names "COM1" … "COM256" of the serial ports present, in ascending order.
std::vector<std::string> available_com_ports();

}  // namespace tensimo
