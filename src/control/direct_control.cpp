/*
 * Reads, switches and presets a supply's output by handing the exchange to the Riden or the Korad
 * routines, chosen by the model's family. A family other than riden takes the Korad path. Models
 * that lack the needed capability are refused with a thrown message key.
 */
#include "control/direct_control.hpp"

#include <stdexcept>

#include "devices/korad/korad_control.hpp"
#include "devices/pause.hpp"
#include "devices/riden/riden_control.hpp"
#include "types/quick_presets.hpp"
#include "types/supply_models.hpp"
#include "types/messages.hpp"

namespace tensimo {
namespace {

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

bool is_riden(const SourceSettings& s) { return supply_model(s.model).family == SupplyFamily::riden; }

}  // namespace

bool read_output_state(Bus& bus, const SourceSettings& s) {
    if (!supply_model(s.model).output_control)
        fail(messages::toggle_unsupported_model);
    return is_riden(s) ? riden_output_state(bus, s) : korad_output_state(bus, s);
}

void toggle_output(Bus& bus, const SourceSettings& s, bool desired_on) {
    if (is_riden(s))
        riden_switch_output(bus, s, desired_on);
    else
        korad_switch_output(bus, s, desired_on);
    // The supply gets time to act before the read-back, which could otherwise still see the old
    // state and report a failed switch.
    pause_for(command_pause);
    if (read_output_state(bus, s) != desired_on)
        fail(messages::output_change_not_confirmed);
}

void apply_preset(Bus& bus, const SourceSettings& settings, int preset,
                  const std::function<bool()>& still_current) {
    // A preset outside the table throws here, before anything is sent.
    const QuickPreset& chosen = quick_presets.at(static_cast<std::size_t>(preset));
    const SupplyModel& model = supply_model(settings.model);
    if (!model.presets)
        fail(messages::presets_unsupported_model);
    if (model.family == SupplyFamily::riden)
        riden_apply_preset(bus, settings, model, chosen, still_current);
    else
        korad_apply_preset(bus, settings, model, chosen, still_current);
}

}  // namespace tensimo
