#pragma once

#include <string>

namespace tensimo {

// The device behind a Windows-style port name "COMn" (any letter case); empty when
// the name is not one this platform maps. The one place that ties names to devices.
std::string com_device_path(const std::string& com_name);

// Whether the serial port of this "COMn" name is present on this machine.
bool com_port_present(const std::string& com_name);

}  // namespace tensimo
