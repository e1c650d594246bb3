#pragma once

#include "platform/clock.hpp"

namespace tensimo::test {

// How soon a source must be live again once its supply or app is back: one
// reconnect pause and one cycle, with room for a machine busy with other work.
// A second failed attempt on the way would cost a whole pause more.
inline constexpr Nanos reconnect_pause = 1'000'000'000;
inline constexpr Nanos scheduling_slack = 1'500'000'000;

}  // namespace tensimo::test
