/*
 * Decodes one JSON line from the companion app into a Reading with its time stamp and age. Text
 * that isn't a JSON object throws, whereas an object with a wrong protocol, a lost connection, an
 * unsuitable age or non-finite values still comes back, marked invalid. Fields where absence
 * matters go through typed_item; the others use the plain OBS getters, which give a default for a
 * missing key.
 */
#include "devices/app/bridge_message.hpp"

#include <obs-data.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tensimo {

namespace {

constexpr std::int64_t protocol_version = 1;
// The app's time stamps count whole milliseconds.
constexpr std::int64_t oldest_valid_age_ms = stale_after / 1'000'000;
// A negative age means a stamp ahead of this clock. One second is tolerated: -1000 passes, -1001
// makes the reading invalid.
constexpr std::int64_t newest_valid_age_ms = -1000;

// Lets a unique_ptr drop the OBS reference, so the object is released on each way out, exceptions
// included.
struct DataRelease {
    void operator()(obs_data_t* data) const { obs_data_release(data); }
};
using DataPtr = std::unique_ptr<obs_data_t, DataRelease>;

// The item of this key when it holds a value of the wanted type.
template <typename Value, typename Getter>
std::optional<Value> typed_item(obs_data_t* data, const char* key, obs_data_type type, Getter get) {
    // The lookup adds a reference that must be released below, so don't return between the two. A
    // missing key and a value of another type both give nothing, where a plain getter would give 0
    // or false.
    obs_data_item_t* item = obs_data_item_byname(data, key);
    if (item == nullptr)
        return std::nullopt;
    std::optional<Value> value;
    if (obs_data_item_gettype(item) == type)
        value = get(item);
    obs_data_item_release(&item);
    return value;
}

// Keeps 0 as a real set-point, but turns a missing, non-numeric, negative or non-finite one into
// nothing.
std::optional<double> optional_setpoint(obs_data_t* data, const char* key) {
    const auto value = typed_item<double>(data, key, OBS_DATA_NUMBER, obs_data_item_get_double);
    if (value && std::isfinite(*value) && *value >= 0)
        return value;
    return std::nullopt;
}

// The stamp comes from the app and can be any 64-bit value, and signed overflow is undefined, so
// the limits are tested before subtracting. With a = 5 and b = min, max + b is -1; 5 is greater,
// so max is returned.
std::int64_t saturated_difference(std::int64_t a, std::int64_t b) {
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t min = std::numeric_limits<std::int64_t>::min();
    if (b < 0 && a > max + b)
        return max;
    if (b > 0 && a < min + b)
        return min;
    return a - b;
}

// The host's reader accepts a top-level array as an empty object, and a C string
// would end at an embedded NUL; neither is a message.
bool looks_like_object(std::string_view line) {
    if (line.find('\0') != std::string_view::npos)
        return false;
    const auto first = line.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && line[first] == '{';
}

}  // namespace

BridgeMessage decode_bridge_message(std::string_view line, std::int64_t now_ms) {
    if (!looks_like_object(line))
        throw std::runtime_error(invalid_app_data);
    // A string_view needn't end in NUL, but the JSON reader takes a C string.
    const std::string text(line);
    const DataPtr message(obs_data_create_from_json(text.c_str()));
    if (!message)
        throw std::runtime_error(invalid_app_data);
    obs_data_t* data = message.get();

    BridgeMessage m;
    Reading& r = m.reading;
    m.sampled_at_ms = obs_data_get_int(data, "sampledAt");
    m.age_ms = saturated_difference(now_ms, m.sampled_at_ms);

    r.voltage = obs_data_get_double(data, "voltage");
    r.current = obs_data_get_double(data, "current");
    r.set_voltage = optional_setpoint(data, "setVoltage");
    r.set_current = optional_setpoint(data, "setCurrent");
    r.auto_units = obs_data_get_bool(data, "automaticUnits");
    r.value_texts = {obs_data_get_string(data, "voltageText"), obs_data_get_string(data, "currentText"),
                     obs_data_get_string(data, "powerText")};
    r.color_codes = {obs_data_get_string(data, "voltageColor"), obs_data_get_string(data, "currentColor"),
                     obs_data_get_string(data, "powerColor")};
    r.status = {StatusKind::app, obs_data_get_string(data, "status")};
    r.control_session = obs_data_get_string(data, "controlSession");
    r.demo = obs_data_get_bool(data, "demo");
    // Read by type so that a message without outputOn gives an unknown state instead of a known
    // OFF.
    const auto output_on = typed_item<bool>(data, "outputOn", OBS_DATA_BOOLEAN, obs_data_item_get_bool);
    r.output_known = output_on.has_value();
    r.output_on = output_on.value_or(false);

    // The age window is closed at both ends, and the finite checks keep NaN and infinity out of
    // valid readings.
    r.valid = obs_data_get_int(data, "protocol") == protocol_version &&
              obs_data_get_bool(data, "connected") && m.age_ms >= newest_valid_age_ms &&
              m.age_ms <= oldest_valid_age_ms && std::isfinite(r.voltage) && std::isfinite(r.current);
    return m;
}

}  // namespace tensimo
