#include "devices/bus.hpp"

namespace tensimo {

std::shared_ptr<Bus> acquire_bus(const SourceSettings& settings) {
    auto bus = std::make_shared<Bus>();
    bus->settings = settings;
    return bus;
}

}  // namespace tensimo
