#include "properties/com_ports.hpp"

#include "platform/com_ports.hpp"

namespace tensimo {

std::vector<std::string> available_com_ports() {
    std::vector<std::string> names;
    // Windows numbers ports up to 256; on Linux only 1-96 map to devices.
    for (int number = 1; number <= 256; ++number) {
        std::string name = "COM" + std::to_string(number);
        if (com_port_present(name))
            names.push_back(std::move(name));
    }
    return names;
}

}  // namespace tensimo
