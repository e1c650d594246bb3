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

// Where the port listing looks for devices on Linux; tests give trees of their own.
// Windows asks its device manager and ignores the tree.
struct DeviceTree {
    std::string sys = "/sys";
    std::string dev = "/dev";
};

// Whether the port of this name ("COMn", or on Linux an absolute device path) is present.
bool com_port_present(const std::string& name, const DeviceTree& tree);

// What the port of a "COMn" name is, as people recognise it: on Linux the USB
// device's manufacturer and product (else its /dev/serial/by-id name) with the
// device, "QinHeng CH340 serial (ttyUSB0)"; on Windows the device's friendly name
// without the port name it repeats, "USB-SERIAL CH340". Empty when nothing is known.
std::string com_port_description(const std::string& com_name, const DeviceTree& tree = {});

// The list shows each port as its name, this mark and what it is; the host keeps an
// editable list's text, so a caption coming back as a setting is cut back to the name.
inline constexpr const char* com_caption_mark = " — ";

// The port a stored text names: the part before com_caption_mark, else the whole text.
std::string com_port_value(const std::string& stored);

}  // namespace tensimo
