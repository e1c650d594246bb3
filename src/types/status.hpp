#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

// Follows the reason of a failure while the connection waits to try again.
inline constexpr const char* reconnect_wait_suffix = " · oczekiwanie na ponowne połączenie";

// The output's words (message keys). With `graph_wording`, an unknown state also
// says that the graph waits.
const char* output_state_text(OutputState output, bool graph_wording);

// The status as one text in the message table's source language: its key when the
// whole line has one, else the line as the user reads it before translation.
std::string status_key(const Status& status);

}  // namespace tensimo
