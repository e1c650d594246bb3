#pragma once

#include <memory>
#include <mutex>

#include "source/settings.hpp"

namespace tensimo {

// One shared connection to a supply or to the companion app.
class Bus {
public:
    std::mutex lock;
    SourceSettings settings;
};

// The Bus for the settings' connection key; equal keys share one Bus while anybody holds it.
std::shared_ptr<Bus> acquire_bus(const SourceSettings& settings);

}  // namespace tensimo
