#pragma once

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "control/hotkeys.hpp"
#include "devices_sim.hpp"
#include "host_environment.hpp"
#include "source_fixture.hpp"
#include "waiting.hpp"

namespace tensimo::test {

inline constexpr const char* completed_line =
    "[tensimo] Control command completed; next read confirms the displayed values";
inline constexpr const char* ignored_line =
    "[tensimo] START/STOP ignored: disabled, busy, stale or unknown output state";
inline constexpr const char* preset_refused_line = "[tensimo] Quick preset ignored: output must be OFF";
inline constexpr const char* control_failed_line = "[tensimo] Control: ";
inline constexpr const char* too_late_line = "[tensimo] Control: Anulowano nieaktualne START/STOP";

// A supply with its output in the given state, ready for the worker to poll.
inline sim::SimConfig idle_supply(const std::string& model, bool output_on) {
    sim::SimConfig config = loaded_supply(model);
    config.device.output_on = output_on;
    return config;
}

// Sources of the registered type that poll a simulated supply every 50 ms with
// output control allowed, driven through the same hotkey handler the host calls.
class ControlledSupply : public SourceFixture {
protected:
    obs_source_t* create_controlling(const sim::Simulator& simulator, const std::string& model,
                                     const std::string& language = "en") {
        return create_host_source(R"({"enabled":true,"control_enabled":true,"mode":"direct",)"
                                  R"("transport":"serial","model":")" +
                                  model + R"(","com":")" + simulator.endpoint() +
                                  R"(","interval":50,"language":")" + language + R"("})");
    }

    static Source& source_of(obs_source_t* s) { return *static_cast<Source*>(obs_obj_get_data(s)); }

    // The display is fresh and shows the output in the given state.
    static bool shows_output(Source& source, bool on) {
        const Reading shown = displayed(source);
        return shown.valid && shown.output_known && shown.output_on == on &&
               steady_now() - shown.sampled_at < 500'000'000;
    }

    // One key press and its release, as the host reports them.
    static void press(Source& source, int preset) {
        on_control_hotkey(source.board, source.inbox, true, preset);
        on_control_hotkey(source.board, source.inbox, false, preset);
    }

    // A press from a remote panel: obs-websocket's TriggerHotkeyByName routes the
    // press to the hotkey's callback and never sends a release.
    static void remote_press(Source& source, int preset) {
        const obs_hotkey_id id =
            preset < 0 ? source.hotkeys.toggle : source.hotkeys.presets[static_cast<std::size_t>(preset)];
        obs_hotkey_trigger_routed_callback(id, true);
    }

    static bool supply_output_on(sim::Simulator& simulator) {
        return simulator.command("get").find("output=on") != std::string::npos;
    }

    static int times_sent(const sim::Simulator& simulator, const std::string& request) {
        const std::vector<std::string> sent = simulator.received();
        return static_cast<int>(std::count(sent.begin(), sent.end(), request));
    }

    static int refusals() { return count_logged(ignored_line) + count_logged(preset_refused_line); }
    static int outcomes() { return count_logged(completed_line) + count_logged(control_failed_line); }

    // A press the guards would take: a valid display with a known output, young
    // enough to be still fresh when the press is checked, and the key spacing past.
    static bool ready_to_press(Source& source, int preset) {
        std::lock_guard lock(source.board.mutex);
        const Reading& shown = source.board.display;
        const Nanos last = preset < 0 ? source.inbox.toggle_pressed_at
                                      : source.inbox.preset_pressed_at[static_cast<std::size_t>(preset)];
        const Nanos now = steady_now();
        return shown.valid && shown.output_known && now - shown.sampled_at < 1'000'000'000 &&
               now - last >= 600'000'000 && !source.inbox.busy;
    }

    // Presses until the worker carries a press out (its outcome, success or failure,
    // is logged) and says whether one was. The time rules rightly turn a press away
    // on a starved machine: a display gone stale as the key went down, or a worker
    // that reached the request too late and dropped it unsent. A user presses
    // again then, and so does this; nothing reaches the supply for a turned-away press.
    using PressWay = void (*)(Source&, int);
    static bool press_until_carried_out(Source& source, int preset, PressWay press_key = press) {
        const auto carried_out = [] { return outcomes() - count_logged(too_late_line); };
        const auto turned_away = [] { return count_logged(ignored_line) + count_logged(too_late_line); };
        for (int attempt = 0; attempt < 5; ++attempt) {
            if (!wait_until([&] { return ready_to_press(source, preset); }))
                return false;
            const int done = carried_out();
            const int away = turned_away();
            press_key(source, preset);
            if (!wait_until([&] { return carried_out() > done || turned_away() > away; }))
                return false;
            if (carried_out() > done)
                return true;
        }
        return false;
    }
};

}  // namespace tensimo::test
