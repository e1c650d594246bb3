#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "devices/bus.hpp"
#include "devices/korad/korad_poll.hpp"
#include "devices/poll_callbacks.hpp"
#include "types/reading.hpp"

namespace tensimo {

// One measurement cycle on the connection. Device failures come back inside the
// Reading (valid false, a failure status with the error text); nothing is thrown for them.
// `between_exchanges` may take the line between the exchanges of a text-protocol cycle.
Reading poll(Bus& bus, const SupplyLine& settings, const OutputCallback& on_output,
             const ReadingCallback& on_reading, const BetweenExchanges& between_exchanges = {});

// While the connection (or this RIDEN slave) waits after a failed poll: the wait
// with the failure's reason, for the whole wait, so the cause stays on screen
// between the attempts, for a source sharing the connection with the one that made
// the attempt too.
std::optional<Status> recent_failure(Bus& bus, const SupplyLine& settings);

}  // namespace tensimo
