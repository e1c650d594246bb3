#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "control/hotkeys.hpp"
#include "devices_sim.hpp"
#include "host_environment.hpp"
#include "source_fixture.hpp"

namespace tensimo::test {

inline constexpr const char* completed_line =
    "[tensimo] Control command completed; next read confirms the displayed values";
inline constexpr const char* ignored_line =
    "[tensimo] START/STOP ignored: disabled, busy, stale or unknown output state";
inline constexpr const char* preset_refused_line = "[tensimo] Quick preset ignored: output must be OFF";
inline constexpr const char* control_failed_line = "[tensimo] Control: ";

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

    static bool supply_output_on(sim::Simulator& simulator) {
        return simulator.command("get").find("output=on") != std::string::npos;
    }

    static int times_sent(const sim::Simulator& simulator, const std::string& request) {
        const std::vector<std::string> sent = simulator.received();
        return static_cast<int>(std::count(sent.begin(), sent.end(), request));
    }

    static int refusals() { return count_logged(ignored_line) + count_logged(preset_refused_line); }
    static int outcomes() { return count_logged(completed_line) + count_logged(control_failed_line); }
};

}  // namespace tensimo::test
