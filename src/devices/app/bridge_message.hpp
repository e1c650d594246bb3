#pragma once

#include <cstdint>
#include <string_view>

#include "types/reading.hpp"
#include "types/messages.hpp"

namespace tensimo {

inline constexpr const char* invalid_app_data = messages::invalid_app_data;

// One measurement line of the companion app, decoded. `reading.sampled_at` is
// left for the caller, which knows the previous sample.
struct BridgeMessage {
    Reading reading;
    std::int64_t sampled_at_ms = 0;  // the app's wall-clock time stamp
    std::int64_t age_ms = 0;         // now minus the time stamp, saturated
};

// Decodes one line (without its line feed) against the wall-clock time now_ms.
// Throws invalid_app_data when the line is not a JSON object.
BridgeMessage decode_bridge_message(std::string_view line, std::int64_t now_ms);

}  // namespace tensimo
