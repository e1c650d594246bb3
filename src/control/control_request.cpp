#include "control/control_request.hpp"

#include <obs.h>

#include "source/source.hpp"

namespace tensimo {
namespace {

constexpr Nanos freshest_allowed_age = 1'500'000'000;
constexpr Nanos key_repeat_spacing = 500'000'000;

// The press guards, in order; the first that fails refuses the press.
bool press_allowed(const Source& source, int preset, Nanos now) {
    const SourceSettings& s = source.settings;
    const Reading& shown = source.display;
    const Nanos last_press =
        preset < 0 ? source.toggle_pressed_at : source.preset_pressed_at[static_cast<std::size_t>(preset)];
    return s.enabled && s.follow_source.empty() && s.control_enabled && !source.control_busy && shown.valid &&
           shown.output_known && !shown.demo && now - shown.sampled_at <= freshest_allowed_age &&
           now - last_press >= key_repeat_spacing &&
           (s.mode != SourceMode::bridge || !shown.control_session.empty());
}

}  // namespace

void accept_control_request(Source& source, int preset) {
    {
        std::lock_guard lock(source.mutex);
        const Nanos now = steady_now();
        if (!press_allowed(source, preset, now)) {
            blog(LOG_WARNING, "[tensimo] START/STOP ignored: disabled, busy, stale or unknown output state");
            return;
        }
        if (preset >= 0 && source.display.output_on) {
            blog(LOG_WARNING, "[tensimo] Quick preset ignored: output must be OFF");
            return;
        }
        (preset < 0 ? source.toggle_pressed_at : source.preset_pressed_at[static_cast<std::size_t>(preset)]) =
            now;
        source.control_busy = true;
        source.pending_control = ControlRequest{
            .output_was_on = source.display.output_on,
            .generation = source.settings_generation,
            .requested_at = now,
            .control_session = source.display.control_session,
            .preset = preset,
        };
    }
    source.wake.notify_all();
}

}  // namespace tensimo
