#pragma once

#include <chrono>
#include <thread>

#include "platform/clock.hpp"

namespace tensimo {

// The spacing the supplies need between commands on the wire.
inline constexpr Nanos command_pause = 20'000'000;

// Sleeps the calling thread; a Bus's lock stays held through it when the caller holds it.
inline void pause_for(Nanos duration) { std::this_thread::sleep_for(std::chrono::nanoseconds(duration)); }

}  // namespace tensimo
