// One measurement line of the companion app, as the module takes it in: decoded,
// given its status text, colours and value texts, fresh or stale.

#include <cmath>
#include <stdexcept>
#include <string>

#include "devices/app/bridge_message.hpp"
#include "fuzz_support.hpp"
#include "i18n/translate.hpp"
#include "render/look/colors.hpp"
#include "render/look/tiles.hpp"
#include "worker/publish.hpp"

namespace {

using tensimo::fuzz::require;

// The wall clock of every run, near the time stamps of the seed lines.
constexpr std::int64_t now_ms = 1'700'000'000'000;

// Member names that json_input hands to json_object for inputs starting with byte 0x01. A name
// left out here can then appear only as a random string.
constexpr const char* keys[] = {
    "protocol",     "sampledAt",      "connected",   "voltage",        "current",   "setVoltage",
    "setCurrent",   "automaticUnits", "voltageText", "currentText",    "powerText", "voltageColor",
    "currentColor", "powerColor",     "status",      "controlSession", "demo",      "outputOn"};

// Puts one reading through the texts and colours a source shows, in bridge mode with set-points
// on. The results of status_text and setpoint_text are dropped: those calls pass as long as they
// return normally.
void check_presentation(const tensimo::Reading& reading, bool inherit) {
    tensimo::SourceSettings s;
    s.mode = tensimo::SourceMode::bridge;
    s.inherit = inherit;
    s.show_setpoints = true;
    s.language = "en";
    tensimo::status_text(s, reading);
    for (const std::uint32_t accent : tensimo::accent_colors(s, reading))
        require(tensimo::alpha_of(accent) == 0xFF, "accent colours are opaque");
    for (int channel = 0; channel < 3; ++channel) {
        const std::string value = tensimo::tile_value_text(s, reading, channel);
        // The limit counts bytes, so a UTF-8 character outside ASCII uses up more than one of the
        // 127.
        require(!value.empty() && value.size() <= 127, "a value text fits its tile");
        tensimo::setpoint_text(s, reading, channel);
    }
}

}  // namespace

// libFuzzer calls this once before the first input, so the log handler and translations serve all
// runs.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tensimo::fuzz::quiet_host_log();
    tensimo::load_translations("en-US");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line = tensimo::fuzz::json_input(data, size, keys);
    tensimo::BridgeMessage message;
    try {
        message = tensimo::decode_bridge_message(line, now_ms);
    } catch (const std::runtime_error& failure) {
        // Only this one message passes as a refusal. Another text aborts here, and an exception
        // not derived from runtime_error escapes and ends the run as a crash.
        require(std::string(failure.what()) == tensimo::invalid_app_data, "a refused line says why");
        return 0;
    }
    const tensimo::Reading& r = message.reading;
    if (r.valid) {
        require(std::isfinite(r.voltage) && std::isfinite(r.current), "a valid reading has finite values");
        // An age of -1000 is a sample stamped one second ahead of now_ms; 3000 is already too old.
        require(message.age_ms >= -1000 && message.age_ms <= 2999, "a valid reading is recent");
    }
    for (const auto& setpoint : {r.set_voltage, r.set_current})
        require(!setpoint || (std::isfinite(*setpoint) && *setpoint >= 0), "set-points are usable or absent");
    require(!r.output_on || r.output_known, "an unknown output is never on");

    // Only the time differs from the decoded reading, so the loop's four calls cover both ages
    // with inherit off and on.
    tensimo::Reading stale = r;
    stale.sampled_at = 0;
    for (const bool inherit : {false, true}) {
        check_presentation(r, inherit);
        check_presentation(stale, inherit);
    }
    return 0;
}
