#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tensimo {

// What a supply says it is. `model` is a name of the model table, or empty when the
// supply answered with a model the table does not know.
struct SupplyIdentity {
    std::string model;
    std::string serial;
    std::string firmware;

    bool operator==(const SupplyIdentity&) const = default;
};

// A reply to "*IDN?" from a KORAD, a KWR102 or one of their clones, in any of the
// forms they give: "KORADKA3005PV2.0", "KORAD KA3005P V5.8 SN:03582463",
// "TENMA 72-2540 V2.0", "RND 320-KA3005P V5.5", with or without a line end and with
// a stray byte after it. Nothing when the reply names no supply at all.
std::optional<SupplyIdentity> korad_identity(std::string_view reply);

// RIDEN holding registers 0..3: model code, serial number (high and low word) and
// firmware version × 100.
SupplyIdentity riden_identity(std::span<const std::uint16_t, 4> registers);

}  // namespace tensimo
