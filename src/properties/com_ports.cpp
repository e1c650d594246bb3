#include "properties/com_ports.hpp"

#include "platform/com_ports.hpp"

namespace tensimo {

std::vector<std::string> available_com_ports() {
    std::vector<std::string> names;
    for (int number = 1; number <= 96; ++number) {
        std::string name = "COM" + std::to_string(number);
        if (com_port_present(name))
            names.push_back(std::move(name));
    }
    return names;
}

}  // namespace tensimo
