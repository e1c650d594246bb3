/*
 * Turns one identity state into the two ways a supply names itself: a text reply and four
 * registers. identity_option writes command-line values into that state, and the other functions
 * read it, deriving from the model name whatever was left unset.
 */
#include "sim/identity.hpp"

#include <charconv>
#include <stdexcept>

namespace tensimo::sim {

std::optional<std::string> identity_reply(const SupplyIdentityState& identity, std::string_view model) {
    // Silence wins over a configured reply or stray byte.
    if (identity.silent)
        return std::nullopt;
    std::string reply = identity.reply.value_or("KORAD" + std::string(model) + "V2.0");
    return reply + identity.stray;
}

std::uint16_t riden_model_code(std::string_view model) {
    int amperes = 6;
    // A failed parse leaves 6 in place. RD6012P gives "12", so 60000 + 120 + 5 = 60125.
    if (model.size() >= 6)
        std::from_chars(model.data() + 4, model.data() + 6, amperes);
    // The later RD6006 units report 60062; the P models end in 5.
    const int last = model.ends_with("P") ? 5 : (amperes == 6 ? 2 : 1);
    return static_cast<std::uint16_t>(60000 + amperes * 10 + last);
}

void fill_identity_registers(const SupplyIdentityState& identity, std::string_view model,
                             std::vector<std::uint16_t>& registers) {
    // The vector must already hold four elements. The serial goes high word first: 70000 becomes 1
    // and 4464.
    registers[0] = identity.model_code.value_or(riden_model_code(model));
    registers[1] = static_cast<std::uint16_t>(identity.serial >> 16);
    registers[2] = static_cast<std::uint16_t>(identity.serial & 0xFFFF);
    registers[3] = identity.firmware;
}

bool identity_option(std::string_view option, const std::string& value, SupplyIdentityState& identity) {
    if (option == "--idn") {
        identity.reply = value;
    } else if (option == "--idn-silent") {
        identity.silent = value == "on";
    } else if (option == "--idn-stray") {
        identity.stray = std::string(1, static_cast<char>(std::stoi(value, nullptr, 16)));
    } else if (option == "--model-code") {
        identity.model_code = static_cast<std::uint16_t>(std::stoul(value));
    } else if (option == "--serial") {
        identity.serial = static_cast<std::uint32_t>(std::stoul(value));
    } else if (option == "--firmware") {
        identity.firmware = static_cast<std::uint16_t>(std::stoul(value));
    } else {
        return false;
    }
    return true;
}

}  // namespace tensimo::sim
