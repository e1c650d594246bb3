#include "types/status.hpp"

namespace tensimo {

const char* output_state_text(OutputState output, bool graph_wording) {
    if (!output.known)
        return graph_wording ? "Nieznany stan wyjścia — wykres wstrzymany" : "Nieznany stan wyjścia";
    return output.on ? "WYJŚCIE ON" : "STOP — wykres zatrzymany";
}

std::string status_key(const Status& status) {
    std::string text;
    switch (status.kind) {
        case StatusKind::reception_off:
            text = "Włącz odbiór we właściwościach źródła";
            break;
        case StatusKind::source_unavailable:
            text = "Źródło pomiarów niedostępne";
            break;
        case StatusKind::choose_main:
            text = "Wybierz główne źródło z połączeniem do zasilacza";
            break;
        case StatusKind::reconnect_wait:
            text = status.detail.empty() ? "Oczekiwanie na ponowne połączenie"
                                         : status.detail + reconnect_wait_suffix;
            break;
        case StatusKind::no_fresh_app_data:
            text = "Brak aktualnych pomiarów Tensimoa";
            break;
        case StatusKind::address_read:
            text = "Odczytano IP " + status.detail + ":" + std::to_string(status.port) +
                   " — otwórz ponownie właściwości źródła";
            break;
        case StatusKind::connected:
        case StatusKind::output_report:
        case StatusKind::failure:
        case StatusKind::app:
        case StatusKind::control_note:
            text = status.detail;
            break;
    }
    // The report made mid-poll comes before the graph knows anything, so it does
    // not speak of the graph.
    if (status.output)
        text +=
            std::string(" · ") + output_state_text(*status.output, status.kind != StatusKind::output_report);
    return text;
}

}  // namespace tensimo
