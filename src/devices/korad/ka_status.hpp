#pragma once

// The KA series' "STATUS?" byte beyond the output bit: bit 0 is channel 1's
// regulation (1 CV, 0 CC), bit 5 OCP enabled, bit 7 OVP enabled. The supplies
// report no trip; one shows as the output turning off by itself while a protection
// is enabled. Supplies sold under names the model table does not hold (clones)
// use bits 5 and 7 for other things, so such a trip is only "protection".

#include <string_view>

#include "types/front_panel.hpp"
#include "types/status.hpp"
#include "types/supply_models.hpp"

namespace tensimo {

struct KaStatus {
    OutputState output;
    Regulation regulation = Regulation::unknown;
    bool ocp_enabled = false;
    bool ovp_enabled = false;
    bool protection_bits_trusted = false;
    bool operator==(const KaStatus&) const = default;
};

// A "STATUS?" reply of the model; all unknown when it is not one byte (CR/LF aside).
KaStatus decode_ka_status(const SupplyModel& model, std::string_view reply);

// Follows one supply's status from cycle to cycle to tell a protection trip.
// `our_command` is raised by every output command of ours and taken by the next
// observation, so an output we switched off is never a trip.
struct TripWatch {
    bool was_on = false;
    bool our_command = false;
    Protection tripped = Protection::none;
};

// The protection state after one status: the trip's kind from when the output
// turned off by itself until it is on again, else none.
Protection observe_ka_status(TripWatch& watch, const KaStatus& status);

}  // namespace tensimo
