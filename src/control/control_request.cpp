#include "control/control_request.hpp"

#include <obs.h>

namespace tensimo {
namespace {

constexpr Nanos freshest_allowed_age = 1'500'000'000;
constexpr Nanos key_repeat_spacing = 500'000'000;
// More refusals than a hand can make in one worker cycle; beyond them the oldest go.
constexpr std::size_t refusals_kept = 16;

void note_refusal(ControlInbox& inbox, int preset, const char* reason) {
    if (inbox.refusals.size() >= refusals_kept)
        inbox.refusals.erase(inbox.refusals.begin());
    inbox.refusals.push_back({preset, reason});
}

// The press guards, in order: the reason (a message key) of the first that fails,
// or null when the press may go on.
const char* refusal_reason(const DisplayBoard& board, const ControlInbox& inbox, int preset, Nanos now) {
    const SourceSettings& s = board.settings;
    const Reading& shown = board.display;
    const Nanos last_press =
        preset < 0 ? inbox.toggle_pressed_at : inbox.preset_pressed_at[static_cast<std::size_t>(preset)];
    if (!s.enabled)
        return "Włącz odbiór we właściwościach źródła";
    if (!s.follow_source.empty())
        return "Źródło wspólne nie steruje zasilaczem";
    if (!s.control_enabled)
        return "Włącz zezwolenie na START/STOP we właściwościach źródła";
    if (inbox.busy)
        return "Poprzednie polecenie jeszcze trwa";
    if (!shown.valid)
        return "Brak ważnego odczytu";
    if (!shown.output_known)
        return "Stan wyjścia nieznany";
    if (shown.demo)
        return "Tensimo pokazuje dane demo";
    if (now - shown.sampled_at > freshest_allowed_age)
        return "Odczyt starszy niż 1,5 s";
    if (now - last_press < key_repeat_spacing)
        return "Ponowne naciśnięcie przed upływem 0,5 s";
    if (s.mode == SourceMode::bridge && shown.control_session.empty())
        return "Tensimo nie udostępnia sterowania";
    return nullptr;
}

}  // namespace

void accept_control_request(DisplayBoard& board, ControlInbox& inbox, int preset) {
    {
        std::lock_guard lock(board.mutex);
        const Nanos now = steady_now();
        // The worker names the source and the reason in the log and on its status line.
        if (const char* reason = refusal_reason(board, inbox, preset, now)) {
            blog(LOG_WARNING, "[tensimo] START/STOP ignored: disabled, busy, stale or unknown output state");
            note_refusal(inbox, preset, reason);
        } else if (preset >= 0 && board.display.output_on) {
            blog(LOG_WARNING, "[tensimo] Quick preset ignored: output must be OFF");
            note_refusal(inbox, preset, "wyjście musi być OFF");
        } else {
            (preset < 0 ? inbox.toggle_pressed_at
                        : inbox.preset_pressed_at[static_cast<std::size_t>(preset)]) = now;
            inbox.busy = true;
            inbox.pending = ControlRequest{
                .output_was_on = board.display.output_on,
                .generation = board.settings_generation,
                .requested_at = now,
                .control_session = board.display.control_session,
                .preset = preset,
            };
        }
    }
    board.wake.notify_all();
}

}  // namespace tensimo
