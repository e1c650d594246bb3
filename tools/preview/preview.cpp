// Draws one frame of a source from a small JSON description and writes it as a
// PNG, with the module's own settings reader and drawing code. See README.md.

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include <obs-data.h>

#include "i18n/translate.hpp"
#include "platform/drawing_library.hpp"
#include "render/look/compose.hpp"
#include "source/settings_reader.hpp"

namespace {

using namespace tensimo;

// Turns each JSON document named on the command line into one PNG. main() parses the options,
// starts the drawing library and hands the inputs one at a time to render_one(), which builds a
// snapshot from the document's "settings", "reading" and "history" members, composes the frame and
// saves it. Times are relative: the reading is placed before the current clock and the history
// before the reading, so the same document gives data of the same age on each run. Objects fetched
// from a document carry a reference, which the function that fetched them releases.
struct Options {
    std::string layer;  // empty: as the input says, else full
    double phase = -1;  // negative: as the input says, else 0
    std::string locale = "en-US";
    std::filesystem::path out_dir = ".";
    std::vector<std::filesystem::path> inputs;
};

void usage() {
    std::fprintf(stderr,
                 "usage: tensimo-preview [--out DIR] [--layer full|background|foreground] [--phase SECONDS]\n"
                 "                       [--locale LOCALE] INPUT.json...\n"
                 "Writes DIR/<input name>.png for every input (DIR defaults to the current directory).\n");
}

// False means that the usage text should be shown: an unknown option, an option whose value is
// missing, or no input at all.
bool parse_options(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option at the end of the line has no value, so it matches none of the named cases and
        // falls through to the `--` check, which refuses it.
        const bool has_value = i + 1 < argc;
        if (arg == "--out" && has_value)
            options.out_dir = argv[++i];
        else if (arg == "--layer" && has_value)
            options.layer = argv[++i];
        else if (arg == "--phase" && has_value)
            options.phase = std::atof(argv[++i]);
        else if (arg == "--locale" && has_value)
            options.locale = argv[++i];
        else if (arg.starts_with("--"))
            return false;
        else
            options.inputs.emplace_back(arg);
    }
    return !options.inputs.empty();
}

// Gives an empty string for a file that can't be opened, and render_one() treats that the same as
// an empty file. Binary mode keeps Windows from translating line ends.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return in ? text.str() : std::string();
}

std::string get_string(obs_data_t* data, const char* name, const char* fallback) {
    // The fallback covers only a missing member. One of the wrong type is present, so the getter's
    // own empty value comes back: "voltage": "12" reads as 0 through get_double, whatever the
    // fallback.
    return obs_data_has_user_value(data, name) ? obs_data_get_string(data, name) : fallback;
}

bool get_bool(obs_data_t* data, const char* name, bool fallback) {
    return obs_data_has_user_value(data, name) ? obs_data_get_bool(data, name) : fallback;
}

double get_double(obs_data_t* data, const char* name, double fallback) {
    return obs_data_has_user_value(data, name) ? obs_data_get_double(data, name) : fallback;
}

SourceSettings settings_from(obs_data_t* document) {
    obs_data_t* host = obs_data_get_obj(document, "settings");
    // A document without settings gets an empty object, so it is drawn from the defaults alone.
    // Either way there is exactly one reference to release below.
    if (!host)
        host = obs_data_create();
    // Must come before read_settings, so that settings the document leaves out have a default to
    // fall back to. Defaults are kept apart from user values, so they don't override what the
    // document says.
    get_defaults(host);
    SourceSettings settings = read_settings(host);
    obs_data_release(host);
    return settings;
}

// "regulation": "CV"/"CC", "protection": "OVP"/"OCP"/"protection"/"none", and the
// numbers "charge_ah", "energy_wh", "temperature_c", "input_voltage_v".
void read_front_panel(obs_data_t* data, FrontPanel& panel) {
    // Matched exactly, including case; a missing or different text gives Regulation::unknown.
    const std::string regulation = get_string(data, "regulation", "");
    panel.regulation = regulation == "CV"   ? Regulation::cv
                       : regulation == "CC" ? Regulation::cc
                                            : Regulation::unknown;
    const std::string protection = get_string(data, "protection", "");
    // Compares with the names protection_name() gives, so the accepted words follow that function.
    // A text that matches none leaves the panel's value as it was.
    for (const Protection p : {Protection::none, Protection::ovp, Protection::ocp, Protection::unknown_kind})
        if (protection == protection_name(p))
            panel.protection = p;
    // Leaves the field untouched when the document has no such member, so that "not reported"
    // stays distinct from a reported 0.
    const auto optional = [&](const char* name, std::optional<double>& into) {
        if (obs_data_has_user_value(data, name))
            into = obs_data_get_double(data, name);
    };
    optional("charge_ah", panel.charge_ah);
    optional("energy_wh", panel.energy_wh);
    optional("temperature_c", panel.temperature_c);
    optional("input_voltage_v", panel.input_voltage_v);
}

Reading reading_from(obs_data_t* document, Nanos now) {
    Reading r;
    obs_data_t* data = obs_data_get_obj(document, "reading");
    // Without a "reading" member the snapshot gets a default Reading, not the fallbacks below;
    // those apply to members missing from a reading that is present.
    if (!data)
        return r;
    r.valid = get_bool(data, "valid", true);
    // The age is cut to whole milliseconds before the conversion: an "age_ms" of 1500 puts the
    // sample 1.5 seconds before `now`, and 200.9 counts as 200.
    r.sampled_at = now - ms_to_ns(static_cast<std::int64_t>(get_double(data, "age_ms", 200)));
    r.voltage = get_double(data, "voltage", 0);
    r.current = get_double(data, "current", 0);
    // Set only when given, so a reading without a set point differs from one set to 0.
    if (obs_data_has_user_value(data, "set_voltage"))
        r.set_voltage = obs_data_get_double(data, "set_voltage");
    if (obs_data_has_user_value(data, "set_current"))
        r.set_current = obs_data_get_double(data, "set_current");
    r.auto_units = get_bool(data, "auto_units", true);
    if (obs_data_has_user_value(data, "status"))
        r.status = {StatusKind::app, obs_data_get_string(data, "status")};
    r.demo = get_bool(data, "demo", false);
    r.output_known = get_bool(data, "output_known", true);
    r.output_on = get_bool(data, "output_on", true);
    read_front_panel(data, r.panel);
    // One optional code for each of the three channels, under "color_code_" followed by the
    // channel's suffix; a missing one becomes an empty string.
    for (std::size_t i = 0; i < 3; ++i) {
        const std::string name = std::string("color_code_") + channel_suffixes[i];
        r.color_codes[i] = get_string(data, name.c_str(), "");
    }
    obs_data_release(data);
    return r;
}

// A smooth wave with a little deterministic ripple, for generated histories.
double wave(obs_data_t* shape, double t) {
    const double base = get_double(shape, "base", 0);
    const double swing = get_double(shape, "swing", 0);
    // The floor keeps the division below away from zero and from negative periods.
    const double period = std::max(0.1, get_double(shape, "period_s", 20));
    const double ripple = get_double(shape, "ripple", 0);
    // Depends on nothing but `t` and the shape, so a series comes out the same on each run. With
    // base 12, swing 1, period 20 and no ripple, t = 5 is a quarter period and gives 13.
    return base + swing * std::sin(2 * std::numbers::pi * t / period) +
           ripple * std::sin(t * 7.3) * std::cos(t * 2.9);
}

// Either explicit samples ({"t": seconds relative to the reading, "v", "a"})
// or a generated series of span_s seconds every interval_ms ending at the reading.
History history_from(obs_data_t* document, Nanos end) {
    History h;
    obs_data_t* data = obs_data_get_obj(document, "history");
    if (!data) {
        h.started_at = end;
        return h;
    }
    h.recording = get_bool(data, "recording", true);
    // Explicit samples win: when "samples" is an array, even an empty one, "span_s" and the shapes
    // are not read.
    if (obs_data_array_t* samples = obs_data_get_array(data, "samples")) {
        for (std::size_t i = 0; i < obs_data_array_count(samples); ++i) {
            obs_data_t* item = obs_data_array_item(samples, i);
            // Seconds become nanoseconds, and negative values lie before the reading: -2.5 is 2.5
            // seconds earlier. Samples keep the order of the document, and the trimming and the
            // start time below take the front one as the oldest.
            const Nanos at = end + static_cast<Nanos>(get_double(item, "t", 0) * 1e9);
            h.samples.push_back({get_double(item, "v", 0), get_double(item, "a", 0), at});
            obs_data_release(item);
        }
        obs_data_array_release(samples);
    } else {
        const double span = get_double(data, "span_s", 0);
        // At least one millisecond, so an interval of zero can't divide by zero.
        const double step = std::max(1.0, get_double(data, "interval_ms", 100)) / 1000;
        obs_data_t* v = obs_data_get_obj(data, "voltage");
        obs_data_t* a = obs_data_get_obj(data, "current");
        // Whole steps only. A span of 2 s at 500 ms gives count 4 and so five samples, at t = 0,
        // 0.5, 1, 1.5 and 2.
        const auto count = static_cast<long>(span / step);
        // Counts down so that the oldest sample goes in first and the last one, i = 0, falls
        // exactly on the reading. When the span is no multiple of the step, the remainder is left
        // out at the start: 1.2 s at 500 ms starts at t = 0.2.
        for (long i = count; i >= 0; --i) {
            const double t = span - static_cast<double>(i) * step;
            h.samples.push_back(
                {v ? wave(v, t) : 0, a ? wave(a, t) : 0, end - static_cast<Nanos>(i * step * 1e9)});
        }
        obs_data_release(v);
        obs_data_release(a);
    }
    // Drops from the front, so the samples nearest the reading are the ones kept.
    while (h.samples.size() > History::max_samples)
        h.samples.pop_front();
    // Taken after the trimming, so the start matches the oldest sample still held.
    h.started_at = h.samples.empty() ? end : h.samples.front().sampled_at;
    obs_data_release(data);
    return h;
}

// Leaves `mode` alone when the name is unknown; the caller reports the error.
bool layer_from(const std::string& name, LayerMode& mode) {
    if (name == "full" || name.empty())
        mode = LayerMode::Full;
    else if (name == "background")
        mode = LayerMode::Background;
    else if (name == "foreground")
        mode = LayerMode::Foreground;
    else
        return false;
    return true;
}

bool render_one(const std::filesystem::path& input, const Options& options) {
    const std::string json = read_file(input);
    obs_data_t* document = json.empty() ? nullptr : obs_data_create_from_json(json.c_str());
    if (!document) {
        std::fprintf(stderr, "tensimo-preview: %s: not readable or not JSON\n", input.string().c_str());
        return false;
    }
    // Read once for the whole snapshot, so the time spent parsing the settings and the reading
    // does not shift the sample times against each other.
    const Nanos now = steady_now();
    RenderSnapshot snapshot;
    snapshot.settings = settings_from(document);
    snapshot.display = reading_from(document, now);
    snapshot.history = history_from(document, snapshot.display.sampled_at);

    LayerMode mode = LayerMode::Full;
    // The command line comes before the document. A negative --phase counts as not given, so the
    // document's phase then applies.
    const std::string layer = options.layer.empty() ? get_string(document, "layer", "full") : options.layer;
    const double phase = options.phase >= 0 ? options.phase : get_double(document, "phase", 0);
    // The layer name and the phase have been copied out by now, and releasing before the layer
    // check spares the error path a release of its own.
    obs_data_release(document);
    if (!layer_from(layer, mode)) {
        std::fprintf(stderr, "tensimo-preview: %s: unknown layer \"%s\"\n", input.string().c_str(),
                     layer.c_str());
        return false;
    }

    const PixelBuffer frame = compose_frame(snapshot, mode, phase);
    // Only the input's file name is used, so examples/a.json goes to DIR/a.png. Inputs from
    // different directories need different names, or the later one replaces the earlier.
    const auto output = options.out_dir / input.filename().replace_extension(".png");
    if (!save_png(frame, output.string())) {
        std::fprintf(stderr, "tensimo-preview: cannot write %s\n", output.string().c_str());
        return false;
    }
    std::printf("%s: %d x %d\n", output.string().c_str(), frame.width, frame.height);
    return true;
}

}  // namespace

// Exits with 0 when each picture was written, 1 when the drawing library did not start or an input
// failed, and 2 for wrong usage.
int main(int argc, char** argv) {
    Options options;
    if (!parse_options(argc, argv, options)) {
        usage();
        return 2;
    }
    std::error_code error;
    // The error_code form doesn't throw, and its result is not looked at here; a directory that
    // could not be made shows up when save_png fails.
    std::filesystem::create_directories(options.out_dir, error);
    if (!start_drawing_library()) {
        std::fprintf(stderr, "tensimo-preview: cannot start the drawing library\n");
        return 1;
    }
    load_translations(options.locale);
    // A reading's age is counted from the clock read before its frame is drawn,
    // and the first drawing starts the font system, which can take seconds (under
    // Wine with a fresh prefix, several); a frame drawn and thrown away first
    // keeps that out of the first example's age.
    compose_frame(RenderSnapshot{}, LayerMode::Full, 0);
    bool all_written = true;
    // render_one() stands on the left of && so that it runs for each input, even after an earlier
    // one has failed; the other way round, the first failure would skip the rest.
    for (const auto& input : options.inputs)
        all_written = render_one(input, options) && all_written;
    stop_drawing_library();
    return all_written ? 0 : 1;
}
