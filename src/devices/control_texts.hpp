#pragma once

#include "types/messages.hpp"

namespace tensimo {

// Failures that every supply family's set-point writing reports alike.
inline constexpr const char* setpoints_not_confirmed = messages::setpoints_not_confirmed;
inline constexpr const char* stale_preset = messages::stale_preset;

}  // namespace tensimo
