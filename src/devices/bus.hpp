#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/clock.hpp"
#include "platform/local_channel.hpp"
#include "source/settings.hpp"
#include "worker/reading.hpp"

namespace tensimo {

struct SetpointCacheEntry {
    std::optional<double> set_voltage;
    std::optional<double> set_current;
    Nanos refreshed_at = 0;
};

// One shared connection to a supply or to the companion app. Every exchange
// happens with `lock` held; a poll holds it for its whole cycle.
class Bus {
public:
    std::mutex lock;
    LocalChannel pipe_handle;
    std::string pipe_buffer;
    SourceSettings settings;
    Reading last_bridge_reading;  // stamped with the Bus's creation time
    std::int64_t last_sampled_at = 0;
    std::map<std::string, SetpointCacheEntry, std::less<>> setpoint_cache;
    Nanos reconnect_at = 0;
    std::map<int, Nanos> slave_backoff;
};

// The Bus for the settings' connection key; equal keys share one Bus while anybody holds it.
std::shared_ptr<Bus> acquire_bus(const SourceSettings& settings);

}  // namespace tensimo
