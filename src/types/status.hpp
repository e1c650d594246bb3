#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tensimo {

// What a reading's status line says, as a kind and its arguments. Code decides by
// the kind; the words are put together in status_key (below) and translated for
// the screen in one place (worker/status_line.cpp), never compared as text.
enum class StatusKind : std::uint8_t {
    reception_off,       // reception is switched off in the source's properties
    source_unavailable,  // the followed source does not exist or this one is off
    choose_main,         // the followed source has no supply of its own
    reconnect_wait,      // the connection rests after a failure; detail: its reason, when known
    no_fresh_app_data,   // the companion app has sent nothing recent
    connected,           // detail: the supply and where it is reached
    output_report,       // detail: the supply's model, reported with its output state mid-poll
    address_read,        // detail: the IPv4 address read from the supply; port: its port
    failure,             // detail: the failed step's message (a message key)
    app,                 // detail: the companion app's own status text
    control_note,        // detail: why a key press was refused or failed, already translated
};

// The supply's output as the status line names it.
struct OutputState {
    bool known = false;
    bool on = false;
    bool operator==(const OutputState&) const = default;
};

struct Status {
    StatusKind kind = StatusKind::reception_off;
    std::string detail{};
    int port = 0;
    // When set, the line ends with the output's words.
    std::optional<OutputState> output{};

    bool operator==(const Status&) const = default;
};

// The output's words as they end a status line, " · " included (message keys).
// With `graph_wording`, an unknown state also says that the graph waits.
const char* output_state_suffix(OutputState output, bool graph_wording);

// One piece of a status line: a message key, or words that name things (a model and
// its port, an address) and read the same in every language.
struct StatusPiece {
    std::string text;
    bool message = true;
};

// The status line in pieces, so that each message is translated on its own and the
// names between them are left as they are.
std::vector<StatusPiece> status_pieces(const Status& status);

// The status line as the user reads it before translation (the pieces joined).
std::string status_key(const Status& status);

}  // namespace tensimo
