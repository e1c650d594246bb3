/*
 * Turns text commands into changes of one AppSimState and builds from that state the JSON bytes
 * sent to clients. Changes settle in the state, while work for the caller, such as writes, hanging
 * up or quitting, comes back in an Effect. The send, split and long commands go through
 * measurement_line, which also moves the sample time and the repeat counter on, so the order of
 * calls shows in the output. Accepted control requests change the output flag or the set-points,
 * which later lines then report. Overrides hold raw JSON text and win over simulated values when a
 * line is built.
 */
#include "app_sim_state.hpp"

#include <obs-data.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "types/quick_presets.hpp"

namespace tensimo::sim {

namespace {

// The keys of a measurement line, in the order the app writes them.
constexpr std::array<const char*, 18> line_keys = {
    "protocol",     "sampledAt",      "connected",   "voltage",        "current",   "setVoltage",
    "setCurrent",   "automaticUnits", "voltageText", "currentText",    "powerText", "voltageColor",
    "currentColor", "powerColor",     "status",      "controlSession", "demo",      "outputOn",
};

// Keys whose value is fixed text unless a test overrides it.
const std::map<std::string, std::string, std::less<>>& fixed_defaults() {
    // Built on the first call and shared afterwards. Values are raw JSON text, so strings carry
    // their own quotes. Together with the computed members of measurement_line they must cover
    // each entry of line_keys, because a key without an override is looked up with at(), which
    // throws when it is absent.
    static const std::map<std::string, std::string, std::less<>> defaults = {
        {"protocol", "1"},
        {"connected", "true"},
        {"automaticUnits", "false"},
        {"voltageColor", "\"#ED777B\""},
        {"currentColor", "\"#74D89B\""},
        {"powerColor", "\"#6EB8FF\""},
        {"status", "\"KA3005P \xC2\xB7 USB\""},
        {"demo", "false"},
    };
    return defaults;
}

// Sent in check mode when a request does not parse or does not fit the state. The text below
// serves an empty session and "control fail" without a message.
constexpr const char* refused_request = "Nieaktualne lub nieprawidłowe żądanie sterowania";
constexpr const char* control_unavailable = "Sterowanie OBS niedostępne";

// Lets DataPtr drop the reference on each early return. unique_ptr skips the deleter for null, so
// a failed parse needs no special handling.
struct DataRelease {
    void operator()(obs_data_t* data) const { obs_data_release(data); }
};
using DataPtr = std::unique_ptr<obs_data_t, DataRelease>;

std::string number_text(double value) {
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    // to_chars writes no terminator, so the length comes from result.ptr.
    return std::string(buffer.data(), result.ptr);
}

// Makes a JSON string literal, outer quotes included. Bytes from 0x80 up pass unchanged, which
// keeps UTF-8 text whole.
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // The cast matters where char is signed: a UTF-8 byte such as 0xC2 would be
                // negative there, compare below 0x20 and be escaped as a control character.
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

// Gives the display text of a value: "%.3f V" with 12.5 yields "12.500 V". Results longer than 63
// characters are cut by snprintf. The format must take exactly one double.
std::string formatted(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Reads one JSON value through the host's reader: its type and contents.
struct JsonValue {
    // Tells which of the members below was filled; the others keep their defaults.
    obs_data_type type = OBS_DATA_NULL;
    double number = 0;
    bool boolean = false;
    std::string text;
};

std::optional<JsonValue> read_json_value(const std::string& raw) {
    // The reader takes a whole object, so the bare value is wrapped as member "v": 12.5 becomes
    // {"v":12.5}.
    const std::string wrapped = "{\"v\":" + raw + "}";
    const DataPtr data(obs_data_create_from_json(wrapped.c_str()));
    if (!data)
        return std::nullopt;
    // The lookup hands out a reference of its own, which has to be released besides the one
    // DataPtr holds. The string is copied into value.text before that, since the pointer belongs
    // to the item.
    obs_data_item_t* item = obs_data_item_byname(data.get(), "v");
    if (item == nullptr)
        return std::nullopt;
    JsonValue value;
    value.type = obs_data_item_gettype(item);
    if (value.type == OBS_DATA_NUMBER)
        value.number = obs_data_item_get_double(item);
    else if (value.type == OBS_DATA_BOOLEAN)
        value.boolean = obs_data_item_get_bool(item);
    else if (value.type == OBS_DATA_STRING)
        value.text = obs_data_item_get_string(item);
    obs_data_item_release(&item);
    return value;
}

// Typed fields take a value of their own type; anything else becomes a raw override.
bool set_typed_field(AppSimState& state, const std::string& key, const JsonValue& value) {
    // Pointers into the caller's state, so the assignment below writes the real field. The map
    // lives only for this call.
    const std::map<std::string, double*> numbers = {{"voltage", &state.voltage},
                                                    {"current", &state.current},
                                                    {"setVoltage", &state.set_voltage},
                                                    {"setCurrent", &state.set_current}};
    // Both key and type must fit. "set voltage 12.5" ends here, while a string for voltage falls
    // through to false and the caller stores it as an override.
    if (const auto it = numbers.find(key); it != numbers.end() && value.type == OBS_DATA_NUMBER) {
        *it->second = value.number;
        return true;
    }
    if (key == "outputOn" && value.type == OBS_DATA_BOOLEAN) {
        state.output_on = value.boolean;
        return true;
    }
    if (key == "controlSession" && value.type == OBS_DATA_STRING) {
        state.control_session = value.text;
        return true;
    }
    return false;
}

// Accepts only text that is a number from first to last character: "250" and "-5" pass, while
// "250ms", "+5", a trailing blank, empty text and values outside int throw. The name in `what`
// ends up in the error message.
int whole_number(const std::string& text, const char* what) {
    int value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size())
        throw std::runtime_error(std::string("expected a whole number for ") + what);
    return value;
}

// Skips the blanks after the word read before and takes everything up to the end, inner and
// trailing blanks included. With nothing left the result is empty, which callers use to detect a
// missing argument.
std::string rest_of(std::istringstream& in) {
    std::string rest;
    std::getline(in >> std::ws, rest);
    return rest;
}

// Command lines cannot carry a NUL byte; "\0" stands for one. Valid JSON never
// holds that pair, so any JSON text passes unchanged.
std::string with_nul_bytes(const std::string& text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // compare looks at no more than the characters left, so a lone backslash at the end does
        // not match and is copied as it is.
        if (text.compare(i, 2, "\\0") == 0) {
            bytes += '\0';
            // Steps over the zero of the pair; the loop steps over the backslash.
            ++i;
        } else {
            bytes += text[i];
        }
    }
    return bytes;
}

// The line grown to `size` bytes (line feed included) by a member that only fills
// it: still a measurement, just far too long for any reader to accept.
std::string padded_line(std::string line, std::size_t size) {
    const std::string opening = ",\"padding\":\"";
    // Everything but the filler: the line, the opening and the closing quote. For a 300-byte line
    // and size 1000 this is 300 + 12 + 1 = 313, so 687 filler bytes bring the total to exactly
    // 1000.
    const std::size_t fixed = line.size() + opening.size() + 1;
    // Searched from the end because string values earlier in the line may hold braces too.
    const std::size_t closing = line.rfind('}');
    // A size that leaves no room for filler returns the line unchanged. The comparison also keeps
    // the unsigned subtraction below from wrapping around.
    if (size > fixed && closing != std::string::npos)
        line.insert(closing, opening + std::string(size - fixed, 'x') + "\"");
    return line;
}

// Handles what follows the word "control". The mode is looked up before anything is stored, so an
// unknown one throws with the state untouched.
void apply_control_command(AppSimState& state, std::istringstream& in) {
    std::string mode;
    in >> mode;
    const std::map<std::string, ControlBehaviour> behaviours = {
        {"check", ControlBehaviour::check},   {"ok", ControlBehaviour::ok},
        {"fail", ControlBehaviour::fail},     {"fail-nomessage", ControlBehaviour::fail_silently},
        {"silent", ControlBehaviour::silent}, {"close", ControlBehaviour::close},
        {"raw", ControlBehaviour::raw},
    };
    // Switches only whether control is served. The chosen behaviour stays, so "control fail"
    // followed by off and on still refuses.
    if (mode == "off" || mode == "on") {
        state.control_served = mode == "on";
        return;
    }
    const auto it = behaviours.find(mode);
    if (it == behaviours.end())
        throw std::runtime_error("unknown control mode: " + mode);
    state.control = it->second;
    // The message is set anew each time: a plain "fail" goes back to the standard text instead of
    // keeping one from an earlier command.
    if (it->second == ControlBehaviour::fail) {
        const std::string message = rest_of(in);
        state.control_message = message.empty() ? control_unavailable : message;
    }
    // Stored complete with its line feed, so control_reply can return it unchanged.
    if (it->second == ControlBehaviour::raw)
        state.control_raw = with_nul_bytes(rest_of(in)) + "\n";
}

// Volts and amperes as a line reports them, which in demo style differ from the voltage and
// current fields of the state.
struct Measured {
    double voltage;
    double current;
};

// Steady style reports the stored values even with the output off, adding 1 V per index so that
// lines of one batch can be told apart. Demo style ignores both the index and the stored values
// and follows the set-points.
Measured measured_values(const AppSimState& state, double elapsed_s, int index) {
    if (!state.demo_style)
        return {state.voltage + index, state.current};
    if (!state.output_on)
        return {0.0, 0.0};
    // Voltage stays within 0.4 % of its set-point and current moves between 30 % and 80 % of its
    // own. With 12 V and 1 A that is 11.952 to 12.048 V and 0.3 to 0.8 A, starting from 12 V and
    // 0.55 A at elapsed_s 0. The different frequencies keep the two curves from moving in step.
    return {state.set_voltage * (1.0 + 0.004 * std::sin(elapsed_s * 0.9)),
            state.set_current * (0.55 + 0.25 * std::sin(elapsed_s * 0.35))};
}

}  // namespace

// The first word picks the branch and each branch reads its own arguments from the same stream.
// wall_ms and elapsed_s matter only to commands that build a measurement line at once.
Effect apply_command(AppSimState& state, const std::string& command, std::int64_t wall_ms, double elapsed_s) {
    std::istringstream in(command);
    std::string verb;
    in >> verb;
    Effect effect;
    // Blank lines and comments give an empty Effect. The emptiness test has to come first, before
    // the first character is read.
    if (verb.empty() || verb[0] == '#')
        return effect;
    if (verb == "set") {
        std::string key;
        in >> key;
        const std::string raw = rest_of(in);
        if (key.empty() || raw.empty())
            throw std::runtime_error("usage: set KEY JSON");
        const auto value = read_json_value(raw);
        // A value that reaches a typed field also drops an older override of that key, which would
        // otherwise keep hiding the new state. Everything else, even text that does not parse as
        // JSON, is kept as written and appears so in the line.
        if (value && set_typed_field(state, key, *value))
            state.overrides.erase(key);
        else
            state.overrides[key] = raw;
    } else if (verb == "omit" || verb == "unset") {
        std::string key;
        in >> key;
        if (key.empty())
            throw std::runtime_error("usage: " + verb + " KEY");
        // An entry without a value means "leave out", while no entry at all means "use the
        // simulated or default value". That is why omit stores nullopt and unset erases.
        if (verb == "omit")
            state.overrides[key] = std::nullopt;
        else
            state.overrides.erase(key);
    } else if (verb == "style") {
        const std::string style = rest_of(in);
        if (style != "steady" && style != "demo")
            throw std::runtime_error("style is steady or demo");
        state.demo_style = style == "demo";
    } else if (verb == "rate") {
        const std::string rate = rest_of(in);
        char* end = nullptr;
        const double hz = std::strtod(rate.c_str(), &end);
        // Empty text is tested separately because strtod then stops at the terminator as well and
        // returns 0, a valid rate. The negated comparison also rejects NaN.
        if (rate.empty() || *end != '\0' || !(hz >= 0) || hz > 1000)
            throw std::runtime_error("rate is 0 to 1000 lines per second");
        state.rate_hz = hz;
    } else if (verb == "pause" || verb == "resume") {
        state.paused = verb == "pause";
    } else if (verb == "skew") {
        state.skew_ms = whole_number(rest_of(in), "skew");
    } else if (verb == "repeat") {
        const std::string count = rest_of(in);
        // Replaces the number still pending rather than adding to it.
        state.repeats_pending = count.empty() ? 1 : whole_number(count, "repeat");
    } else if (verb == "send") {
        const std::string count = rest_of(in);
        const int lines = count.empty() ? 1 : whole_number(count, "send");
        // The lines are joined into one write, so clients get them together instead of one by one.
        std::string batch;
        for (int i = 0; i < lines; ++i)
            batch += measurement_line(state, wall_ms, elapsed_s, i, lines);
        effect.writes.push_back(batch);
    } else if (verb == "split") {
        const std::string delay = rest_of(in);
        const std::string line = measurement_line(state, wall_ms, elapsed_s);
        // Counted in bytes, so an odd length leaves the extra byte to the second half: 301 bytes
        // split into 150 and 151.
        const std::size_t half = line.size() / 2;
        effect.writes = {line.substr(0, half)};
        // Without a delay the second half waits in the state until "rest" and replaces one still
        // waiting there. With a delay both halves leave in the Effect and the caller does the
        // waiting.
        if (delay.empty()) {
            state.held_back = line.substr(half);
        } else {
            effect.writes.push_back(line.substr(half));
            effect.second_part_after_ms = whole_number(delay, "split");
        }
    } else if (verb == "rest") {
        // Clearing afterwards makes sure the same half is not sent twice.
        effect.writes = {state.held_back};
        state.held_back.clear();
    } else if (verb == "long") {
        effect.writes.push_back(padded_line(measurement_line(state, wall_ms, elapsed_s),
                                            static_cast<std::size_t>(whole_number(rest_of(in), "long"))));
    } else if (verb == "burst") {
        effect.writes.push_back(
            std::string(static_cast<std::size_t>(whole_number(rest_of(in), "burst")), 'x'));
    } else if (verb == "raw") {
        effect.writes.push_back(rest_of(in) + "\n");
    } else if (verb == "close") {
        effect.close_clients = true;
    } else if (verb == "stop" || verb == "start") {
        state.serving = verb == "start";
    } else if (verb == "control") {
        apply_control_command(state, in);
    } else if (verb == "control-delay") {
        state.control_delay_ms = whole_number(rest_of(in), "control-delay");
    } else if (verb == "control-split") {
        state.control_split_ms = whole_number(rest_of(in), "control-split");
    } else if (verb == "quit") {
        effect.quit = true;
    } else {
        throw std::runtime_error("unknown command: " + verb);
    }
    return effect;
}

// Takes the state by reference because each call records the sample time and may use up a repeat.
// Members come from three sources: overrides first, then values computed here, then the fixed
// defaults.
std::string measurement_line(AppSimState& state, std::int64_t wall_ms, double elapsed_s, int index,
                             int batch) {
    // Lines of a batch lie 1 ms apart and the last one carries the current time: for three lines
    // at wall_ms 1000 without skew the times are 998, 999 and 1000. A single line uses the
    // defaults and subtracts nothing.
    std::int64_t sampled_at = wall_ms + state.skew_ms - (batch - 1 - index);
    // Zero means that no line has been built yet. There is then nothing to repeat, and the pending
    // count is kept for the next line.
    if (state.repeats_pending > 0 && state.last_sampled_at != 0) {
        sampled_at = state.last_sampled_at;
        --state.repeats_pending;
    }
    state.last_sampled_at = sampled_at;

    // Numbers and display texts come from the same measurement and therefore agree. An override
    // touches only its own key: replacing voltage with raw text leaves voltageText and powerText
    // as computed.
    const Measured m = measured_values(state, elapsed_s, index);
    std::map<std::string, std::string, std::less<>> computed = {
        {"sampledAt", std::to_string(sampled_at)},
        {"voltage", number_text(m.voltage)},
        {"current", number_text(m.current)},
        {"setVoltage", number_text(state.set_voltage)},
        {"setCurrent", number_text(state.set_current)},
        {"voltageText", quoted(formatted("%.3f V", m.voltage))},
        {"currentText", quoted(formatted("%.3f A", m.current))},
        {"powerText", quoted(formatted("%.2f W", m.voltage * m.current))},
        {"controlSession", quoted(state.control_session)},
        {"outputOn", state.output_on ? "true" : "false"},
    };
    // insert keeps existing entries, so a computed value would win over a default of the same key.
    computed.insert(fixed_defaults().begin(), fixed_defaults().end());

    std::string line = "{";
    // A left-out member adds neither key nor comma. A size above 1 means that something already
    // follows the opening brace, so a comma is needed.
    const auto append = [&line](const std::string& key, const std::optional<std::string>& value) {
        if (!value)
            return;
        if (line.size() > 1)
            line += ',';
        line += quoted(key) + ':' + *value;
    };
    // Walks the fixed order instead of the map's alphabetical one; an override appears in the
    // place of the value it replaces.
    for (const char* key : line_keys) {
        const auto overridden = state.overrides.find(key);
        append(key, overridden != state.overrides.end() ? overridden->second : computed.at(key));
    }
    // Adds overrides for keys a normal line does not have, in alphabetical order. The known ones
    // were handled above and would otherwise appear twice.
    for (const auto& [key, value] : state.overrides)
        if (!computed.contains(key))
            append(key, value);
    return line + "}\n";
}

// Canned behaviours answer before the request is looked at and leave the state alone. Only ok and
// check read it and may change the output or the set-points.
std::string control_reply(AppSimState& state, const std::string& request) {
    // Adds the message member only when there is one, so fail_silently gives exactly {"ok":false}
    // and a line feed.
    const auto answer = [](bool ok, const std::optional<std::string>& message) {
        std::string reply = ok ? "{\"ok\":true" : "{\"ok\":false";
        if (message)
            reply += ",\"message\":" + quoted(*message);
        return reply + "}\n";
    };
    switch (state.control) {
        case ControlBehaviour::silent:
        case ControlBehaviour::close:
            return {};
        case ControlBehaviour::fail:
            return answer(false, state.control_message);
        case ControlBehaviour::fail_silently:
            return answer(false, std::nullopt);
        case ControlBehaviour::raw:
            return state.control_raw;
        case ControlBehaviour::ok:
        case ControlBehaviour::check:
            break;
    }

    const DataPtr data(obs_data_create_from_json(request.c_str()));
    const bool checking = state.control == ControlBehaviour::check;
    // In ok mode even a request that does not parse is accepted, without any effect on the state.
    if (!data)
        return checking ? answer(false, refused_request) : answer(true, std::nullopt);
    const std::string action = obs_data_get_string(data.get(), "action");
    const bool expected_on = obs_data_get_bool(data.get(), "expectedOn");
    const long long preset = obs_data_get_int(data.get(), "preset");
    // The range test also protects the table lookup below, which ok mode reaches without the other
    // checks. An unknown action is refused in check mode; in ok mode it is accepted and changes
    // nothing.
    const bool known_action =
        action == "setOutput" ||
        (action == "setPreset" && preset >= 0 && preset < static_cast<long long>(quick_presets.size()));
    if (checking) {
        // Tested before the session comparison, so an empty session in the request cannot match an
        // empty one here.
        if (state.control_session.empty())
            return answer(false, control_unavailable);
        // expectedOn must equal the present output state, so a request based on an outdated view
        // is refused: expecting off while the output is on fails. Presets are taken only with the
        // output off.
        if (obs_data_get_int(data.get(), "protocol") != 1 || !known_action ||
            obs_data_get_string(data.get(), "session") != state.control_session ||
            expected_on != state.output_on || (action == "setPreset" && state.output_on))
            return answer(false, refused_request);
    }
    if (action == "setOutput") {
        state.output_on = obs_data_get_bool(data.get(), "desiredOn");
    } else if (known_action) {
        // Changes the set-points only. Measured values follow them in demo style, while steady
        // style keeps reporting the stored voltage and current.
        state.set_voltage = quick_presets[static_cast<std::size_t>(preset)].voltage;
        state.set_current = quick_presets[static_cast<std::size_t>(preset)].current;
    }
    return answer(true, std::nullopt);
}

// One static text the caller must not free. It describes the verbs of apply_command and the modes
// of apply_control_command, so a change there belongs here too.
const char* command_help() {
    return R"(Commands (from -e, --commands FILE|FIFO or --stdin; one per line):
  set KEY JSON        value of a line member as raw JSON text: set voltage 12.5,
                      set outputOn "yes", set status "KA3005P · USB"; typed members
                      (voltage, current, setVoltage, setCurrent, outputOn,
                      controlSession) given their own type become the simulated state
  omit KEY            leave the member out of every line
  unset KEY           back to the simulated or default value
  style steady|demo   demo: values drift smoothly around the set-points
  rate HZ             lines per second (0 stops the stream)
  pause | resume      stop and restart the periodic stream
  skew MS             sampledAt = wall clock + MS
  repeat [N]          the next N lines (default 1) repeat the last sampledAt
  send [N]            write N lines at once (default 1); the voltage counts up by 1 V per line
  split [MS]          write one line in two halves, MS milliseconds apart; without
                      MS the second half waits for "rest"
  rest                write the half line held back by "split"
  burst N             write N bytes without a line feed
  long N              write one measurement line of N bytes (a filler member), line feed included
  raw TEXT            write TEXT and a line feed as they are
  close               hang up on the connected measurement clients
  stop | start        stop serving (sockets removed) and serve again
  control check|ok|fail [MESSAGE]|fail-nomessage|silent|close|raw TEXT|off|on
                      how control requests are answered (default check: protocol,
                      session and output state must match, as the app does; raw:
                      TEXT and a line feed, \0 in TEXT written as a NUL byte)
  control-delay MS    answer control requests after MS milliseconds
  control-split MS    send the answer in two pieces MS milliseconds apart
  quit                remove the sockets and exit
)";
}

}  // namespace tensimo::sim
