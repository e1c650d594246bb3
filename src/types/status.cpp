/*
 * Turns a Status into the words of a status line. status_pieces chooses the pieces by kind, in
 * reading order, and puts the output's words last; status_key joins those same pieces, so the two
 * cannot differ in wording. Nothing is translated here: each piece only carries a flag telling
 * whether it is a message key.
 */
#include "types/status.hpp"

#include "types/messages.hpp"

namespace tensimo {

const char* output_state_suffix(OutputState output, bool graph_wording) {
    // Tested before `on`, which is false by default and would otherwise make an unknown output
    // read as stopped.
    if (!output.known)
        return graph_wording ? messages::output_unknown_graph_paused_suffix : messages::output_unknown_suffix;
    return output.on ? messages::output_on_suffix : messages::output_stopped_suffix;
}

std::vector<StatusPiece> status_pieces(const Status& status) {
    std::vector<StatusPiece> pieces;
    // There is no default branch: a kind without a case would give an empty line, or the output's
    // words alone.
    switch (status.kind) {
        case StatusKind::reception_off:
            pieces.push_back({messages::reception_off});
            break;
        case StatusKind::source_unavailable:
            pieces.push_back({messages::source_unavailable});
            break;
        case StatusKind::choose_main:
            pieces.push_back({messages::choose_main});
            break;
        case StatusKind::reconnect_wait:
            // A known reason is a message key of its own, so it stays a separate piece from the
            // suffix; joined, the two would match no key.
            if (status.detail.empty()) {
                pieces.push_back({messages::reconnect_wait});
            } else {
                pieces.push_back({status.detail});
                pieces.push_back({messages::reconnect_wait_suffix});
            }
            break;
        case StatusKind::no_fresh_app_data:
            pieces.push_back({messages::no_fresh_app_data});
            break;
        case StatusKind::address_read:
            pieces.push_back({messages::address_read});
            // The leading space parts the address from the message before it; with port 5000 the
            // piece ends in ":5000".
            pieces.push_back({" " + status.detail + ":" + std::to_string(status.port), false});
            pieces.push_back({messages::reopen_properties});
            break;
        case StatusKind::connected:
        case StatusKind::output_report:
            pieces.push_back({status.detail, false});
            break;
        case StatusKind::failure:
        case StatusKind::app:
            pieces.push_back({status.detail});
            break;
        case StatusKind::control_note:
            // Already in the user's language, so it is not marked as a key to look up.
            pieces.push_back({status.detail, false});
            break;
    }
    // The report made mid-poll comes before the graph knows anything, so it does
    // not speak of the graph.
    if (status.output)
        pieces.push_back({output_state_suffix(*status.output, status.kind != StatusKind::output_report)});
    return pieces;
}

std::string status_key(const Status& status) {
    std::string text;
    for (const StatusPiece& piece : status_pieces(status))
        text += piece.text;
    return text;
}

}  // namespace tensimo
