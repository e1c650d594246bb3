#include "control/control_request.hpp"

#include <obs.h>

namespace tensimo {
namespace {

constexpr Nanos freshest_allowed_age = 1'500'000'000;
constexpr Nanos key_repeat_spacing = 500'000'000;

// The press guards, in order; the first that fails refuses the press.
bool press_allowed(const DisplayBoard& board, const ControlInbox& inbox, int preset, Nanos now) {
    const SourceSettings& s = board.settings;
    const Reading& shown = board.newest;
    const Nanos last_press =
        preset < 0 ? inbox.toggle_pressed_at : inbox.preset_pressed_at[static_cast<std::size_t>(preset)];
    return s.enabled && s.follow_source.empty() && s.control_enabled && !inbox.busy && shown.valid &&
           shown.output_known && !shown.demo && now - shown.sampled_at <= freshest_allowed_age &&
           now - last_press >= key_repeat_spacing &&
           (s.mode != SourceMode::bridge || !shown.control_session.empty());
}

}  // namespace

void accept_control_request(DisplayBoard& board, ControlInbox& inbox, int preset) {
    {
        std::lock_guard lock(board.mutex);
        const Nanos now = steady_now();
        if (!press_allowed(board, inbox, preset, now)) {
            blog(LOG_WARNING, "[tensimo] START/STOP ignored: disabled, busy, stale or unknown output state");
            return;
        }
        if (preset >= 0 && board.newest.output_on) {
            blog(LOG_WARNING, "[tensimo] Quick preset ignored: output must be OFF");
            return;
        }
        (preset < 0 ? inbox.toggle_pressed_at : inbox.preset_pressed_at[static_cast<std::size_t>(preset)]) =
            now;
        inbox.busy = true;
        inbox.pending = ControlRequest{
            .output_was_on = board.newest.output_on,
            .generation = board.settings_generation,
            .requested_at = now,
            .control_session = board.newest.control_session,
            .preset = preset,
        };
    }
    board.wake.notify_all();
}

}  // namespace tensimo
