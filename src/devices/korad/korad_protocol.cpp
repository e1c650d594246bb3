#include "devices/korad/korad_protocol.hpp"

#include <charconv>
#include <optional>
#include <stdexcept>

#include "devices/korad/ka_status.hpp"
#include "types/number_text.hpp"
#include "types/supply_models.hpp"

namespace tensimo {
namespace {

// No supply these commands reach takes a set-point of a thousand volts or amperes;
// anything outside [0, 1000) is a fault upstream and must not go to the device.
constexpr double setpoint_limit = 1000;

// The limit applies to the number as it will be sent, after rounding: 999.9996 V
// would go out as 1000.000.
std::string fixed(double value, int decimals) {
    const std::optional<std::string> text = value >= 0 ? fixed_text(value, decimals) : std::nullopt;
    double sent = setpoint_limit;
    if (text)
        std::from_chars(text->data(), text->data() + text->size(), sent);
    if (!(sent < setpoint_limit))
        throw std::runtime_error(setpoint_out_of_range);
    return *text;
}

bool channel_less(const SupplyModel& model) { return model.family == SupplyFamily::kwr102; }

}  // namespace

const char* korad_query(const SupplyModel& model, KoradQuery query) {
    const bool kwr = channel_less(model);
    switch (query) {
        case KoradQuery::output_state:
            return kwr ? "OUT?" : "STATUS?";
        case KoradQuery::voltage:
            return kwr ? "VOUT?" : "VOUT1?";
        case KoradQuery::current:
            return kwr ? "IOUT?" : "IOUT1?";
        case KoradQuery::set_voltage:
            return kwr ? "VSET?" : "VSET1?";
        case KoradQuery::set_current:
            return kwr ? "ISET?" : "ISET1?";
    }
    return "";
}

OutputState ka_output_state(std::string_view reply) {
    return decode_ka_status(supply_model({}), reply).output;
}

OutputState kwr102_output_state(double value) {
    if (value == 0)
        return {true, false};
    if (value == 1)
        return {true, true};
    return {};
}

std::string set_voltage_command(const SupplyModel& model, double volts) {
    return (channel_less(model) ? "VSET:" : "VSET1:") + fixed(volts, 3);
}

std::string set_current_command(const SupplyModel& model, double amperes) {
    return (channel_less(model) ? "ISET:" : "ISET1:") + fixed(amperes, model.current_decimals);
}

std::string output_command(const SupplyModel& model, bool on) {
    if (channel_less(model))
        return on ? "OUT:1" : "OUT:0";
    return on ? "OUT1" : "OUT0";
}

}  // namespace tensimo
