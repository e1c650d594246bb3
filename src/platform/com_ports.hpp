#pragma once

#include <optional>
#include <string>

namespace tensimo {

// The number of a port name "COM" + decimal digits (upper case, as on Windows);
// nullopt for any other text.
std::optional<long> com_port_number(const std::string& name);

// The device behind a port name "COMn"; empty when the name is not one this
// platform maps. The one place that ties names to devices.
std::string com_device_path(const std::string& com_name);

// Whether the serial port of this "COMn" name is present on this machine.
bool com_port_present(const std::string& com_name);

}  // namespace tensimo
