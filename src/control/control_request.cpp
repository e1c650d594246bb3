#include "control/control_request.hpp"

#include <obs.h>

#include "types/messages.hpp"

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
        return messages::reception_off;
    if (!s.follow_source.empty())
        return messages::follower_controls_nothing;
    if (!s.control_enabled)
        return messages::toggle_not_allowed;
    if (inbox.busy)
        return messages::previous_command_running;
    if (!shown.valid)
        return messages::no_valid_reading;
    if (!shown.output_known)
        return messages::output_state_unknown;
    if (shown.demo)
        return messages::app_shows_demo;
    if (now - shown.sampled_at > freshest_allowed_age)
        return messages::reading_too_old;
    if (now - last_press < key_repeat_spacing)
        return messages::pressed_too_soon;
    if (s.mode == SourceMode::bridge && shown.control_session.empty())
        return messages::app_offers_no_control;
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
            note_refusal(inbox, preset, messages::output_must_be_off);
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
