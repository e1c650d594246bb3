#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tensimo::sim {

// What a simulated supply says it is. The text reply defaults to the compact form of
// older KORAD firmware ("KORADKA3005PV2.0"), the one independent clients match
// exactly; other firmware and the clones give other forms (`reply`), some follow it
// with a stray byte, and some old units do not answer at all.
struct SupplyIdentityState {
    std::optional<std::string> reply;  // the whole reply text; default from the model
    bool silent = false;               // "*IDN?" goes unanswered
    std::string stray;                 // sent after the reply
    // RIDEN registers 0..3: the model code (default from the model), serial, firmware × 100.
    std::optional<std::uint16_t> model_code;
    std::uint32_t serial = 12345;
    std::uint16_t firmware = 128;
};

// The reply to "*IDN?" without terminator, or nothing.
std::optional<std::string> identity_reply(const SupplyIdentityState& identity, std::string_view model);

// The RIDEN model code of a model name: RD6006 60062, RD6012P 60125, ...
std::uint16_t riden_model_code(std::string_view model);

// Fills registers 0..3 of a RIDEN register file.
void fill_identity_registers(const SupplyIdentityState& identity, std::string_view model,
                             std::vector<std::uint16_t>& registers);

// Handles one tensimo-sim option about identity ("--idn TEXT", "--idn-stray HEX",
// "--idn-silent on", "--model-code N", "--serial N", "--firmware N"); false when
// the option is not one of these. Throws std::invalid_argument on a bad value.
bool identity_option(std::string_view option, const std::string& value, SupplyIdentityState& identity);

}  // namespace tensimo::sim
