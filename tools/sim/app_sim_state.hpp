#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tensimo::sim {

// How the simulated app answers a control request.
enum class ControlBehaviour {
    check,          // answers like the app: checks protocol, session and output state
    ok,             // accepts everything
    fail,           // refuses with control_message
    fail_silently,  // refuses without a "message" member
    silent,         // reads the request and never answers
    close,          // reads the request and hangs up
    raw,            // answers with control_raw as it is
};

// Something the event loop must do right away after a command.
struct Effect {
    std::vector<std::string> writes;          // byte strings for every measurement client, in order
    std::optional<int> second_part_after_ms;  // when set, writes[1] goes out after this delay
    bool close_clients = false;
    bool quit = false;
};

// Everything the simulated app knows and how it behaves. Fields without a
// typed member are kept as raw JSON text, so tests can send any type.
struct AppSimState {
    double voltage = 12.0;
    double current = 0.5;
    double set_voltage = 12.0;
    double set_current = 1.0;
    bool output_on = true;
    std::string control_session = "sim-session-1";
    bool demo_style = false;  // values drift smoothly around the set-points

    // Raw JSON text per key; std::nullopt leaves the key out of the line.
    std::map<std::string, std::optional<std::string>> overrides;

    double rate_hz = 20.0;
    bool paused = false;
    std::int64_t skew_ms = 0;
    int repeats_pending = 0;
    std::int64_t last_sampled_at = 0;
    std::string held_back;  // the second half of a line split without a delay

    ControlBehaviour control = ControlBehaviour::check;
    std::string control_message = "Sterowanie OBS niedostępne";
    std::string control_raw;  // the whole answer of "control raw", line feed included
    int control_delay_ms = 0;
    int control_split_ms = 0;  // a reply in two pieces this far apart; 0 sends it whole
    bool control_served = true;
    bool serving = true;  // the sockets exist; off removes them as a closed app would
};

// Applies one command line; throws std::runtime_error with a reason when it is not understood.
Effect apply_command(AppSimState& state, const std::string& command, std::int64_t wall_ms, double elapsed_s);

// The next measurement line (with its line feed). `index` counts up the voltage
// within a batch of lines written together.
std::string measurement_line(AppSimState& state, std::int64_t wall_ms, double elapsed_s, int index = 0,
                             int batch = 1);

// The reply to one control request line (with its line feed), empty for no reply.
// An accepted request changes the state that later measurement lines report.
std::string control_reply(AppSimState& state, const std::string& request);

// The command summary printed by --help.
const char* command_help();

}  // namespace tensimo::sim
