// Saved source settings from any JSON text (a hand-edited or imported scene
// collection), read the way the host hands them to a source: parsed by the host's
// reader, the module's defaults under them, then read_settings.

#include <obs-data.h>

#include <algorithm>
#include <string>

#include "devices/bus_key.hpp"
#include "fuzz_support.hpp"
#include "i18n/translate.hpp"
#include "platform/com_ports.hpp"
#include "render/look/colors.hpp"
#include "render/look/tiles.hpp"
#include "source/settings_reader.hpp"
#include "types/settings.hpp"
#include "worker/connection_identity.hpp"
#include "worker/publish.hpp"

namespace {

using tensimo::fuzz::require;

// A plain list handed to json_input along with the raw bytes. Nothing ties it to read_settings, so
// a setting added there has to be added here by hand.
constexpr const char* keys[] = {"enabled",
                                "language",
                                "skin",
                                "animated_waves",
                                "animation_fps",
                                "control_enabled",
                                "layout",
                                "follow_source",
                                "watermark",
                                "mode",
                                "model",
                                "transport",
                                "com",
                                "ip",
                                "port",
                                "slave",
                                "baud",
                                "interval",
                                "seconds",
                                "graph",
                                "line_v",
                                "line_a",
                                "units",
                                "inherit",
                                "show_setpoints",
                                "show_status",
                                "plot_opacity",
                                "background",
                                "latency_migrated",
                                "show_v",
                                "show_a",
                                "show_w",
                                "dp_v",
                                "dp_a",
                                "dp_w",
                                "color_v",
                                "color_a",
                                "color_w",
                                "font_v",
                                "font_a",
                                "font_w",
                                "face",
                                "size",
                                "flags"};

// Both ends count as inside, so the bounds below are the smallest and largest values a setting may
// take.
bool within(int value, int low, int high) { return value >= low && value <= high; }

// Whatever number the JSON holds, read_settings must bring it into range before anything else uses
// it: a port of 0 or 70000 has to come out between 1 and 65535. A limit changed in the reader has
// to change here too.
void check_ranges(const tensimo::SourceSettings& s) {
    require(within(s.port, 1, 65535), "port");
    require(within(s.slave, 1, 247), "slave");
    require(within(s.baud, 1200, 115200), "baud");
    require(within(s.interval, 50, 2000), "interval");
    require(within(s.seconds, 10, 300), "seconds");
    require(within(s.animation_fps, 10, 20), "animation_fps");
    require(within(s.plot_opacity, 0, 100), "plot_opacity");
    for (std::size_t c = 0; c < 3; ++c) {
        require(within(s.decimals[c], 0, 4), "decimals");
        require(within(s.fonts[c].size, 10, 160), "font size");
    }
    // An unknown or empty language in the JSON must already be replaced by a code of the table
    // when read_settings returns.
    require(std::ranges::find(tensimo::language_codes, s.language) != std::end(tensimo::language_codes),
            "the language is one of the table");
    // The layout overrides the separate switches. A graph shows no set-points and none of the
    // three values, even if the JSON turns them on; the empty array compares as three times false.
    if (s.layout == "graph")
        require(s.graph && !s.show_setpoints && s.show == std::array<bool, 3>{}, "layout graph");
    // Tiles only rule out the graph; set-points and the choice of values stay as the settings have
    // them.
    if (s.layout == "tiles")
        require(!s.graph, "layout tiles");
}

// What the worker and the renderer make of the settings before any device is reached.
void use(const tensimo::SourceSettings& s) {
    const std::string key = tensimo::bus_key(s);
    // A changed bus key thus always changes the identity as well, while the identity may hold more
    // than the key.
    require(tensimo::connection_identity(s).starts_with(key), "the identity starts with the bus key");
    // The result is dropped, here and in the calls below: the text from the JSON only has to pass
    // through without a crash or a sanitizer report.
    tensimo::com_device_path(s.com);
    tensimo::Reading reading;
    // A valid reading with both set-points present gives the text functions real numbers to
    // format, so the decimals and switches from the JSON have something to act on.
    reading.valid = true;
    reading.voltage = 12.5;
    reading.current = 0.25;
    reading.set_voltage = 13;
    reading.set_current = 1;
    tensimo::status_text(s, reading);
    tensimo::accent_colors(s, reading);
    // Channels 0 to 2 match the three entries of decimals, fonts and show.
    for (int channel = 0; channel < 3; ++channel) {
        tensimo::tile_value_text(s, reading, channel);
        tensimo::setpoint_text(s, reading, channel);
    }
}

}  // namespace

// libFuzzer calls this once before the first input, so the translations are loaded a single time
// and shared by all runs.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tensimo::fuzz::quiet_host_log();
    tensimo::load_translations("pl-PL");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string json = tensimo::fuzz::json_input(data, size, keys);
    // Text that does not parse gives null, and there is nothing to release on that way out.
    obs_data_t* settings = obs_data_create_from_json(json.c_str());
    if (!settings)
        return 0;
    // Defaults sit beneath the values from the JSON and do not replace them. They must be set
    // before the first read, or a missing key would read as zero or empty text.
    tensimo::get_defaults(settings);
    const tensimo::SourceSettings first = tensimo::read_settings(settings);
    check_ranges(first);
    use(first);
    // The one-time migration has run: reading again gives the same interval.
    const tensimo::SourceSettings again = tensimo::read_settings(settings);
    // Both reads use the same settings object, so whatever the first one stored in it is what the
    // second one finds. A migration applied twice would show up here as a different interval.
    require(again.interval == first.interval, "a second read gives the same interval");
    // obs_data_create_from_json hands over one reference, which is given back once both reads are
    // done.
    obs_data_release(settings);
    return 0;
}
