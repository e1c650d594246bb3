#pragma once

#include <optional>

#include "types/time.hpp"

namespace tensimo {

// A RIDEN slave's values that change slowly and lie outside the poll's block: the
// temperature (registers 4-5) and the charge and energy counters (38-41). One of
// the two pieces is read per request, at most once a second, taking turns, so the
// poll cycle stays near its wire floor; between reads the last values stand.
struct RidenExtras {
    Nanos read_at = 0;
    bool counters_next = true;
    std::optional<double> temperature_c;
    std::optional<double> charge_ah;  // the supply's own counter, not reset by us
    std::optional<double> energy_wh;
};

}  // namespace tensimo
