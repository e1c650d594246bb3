/*
 * Looks for a supply on the source's serial port and, when one answers, has its settings changed
 * to match. Settings that name no serial port are turned away before a bus is acquired; then comes
 * the probe, then the edit handed to the UI thread. Each outcome returns a Status whose detail is
 * the text to show.
 */
#include "worker/detect_task.hpp"

#include "devices/detect_supply.hpp"
#include "i18n/translate.hpp"
#include "types/messages.hpp"
#include "types/supply_models.hpp"
#include "worker/host_settings_task.hpp"

namespace tensimo {

Status detect_and_apply(obs_source_t* host, const SourceSettings& snapshot) {
    if (snapshot.mode != SourceMode::direct || snapshot.transport != Transport::serial ||
        snapshot.com.empty())
        return {StatusKind::failure, messages::choose_com_port};
    const std::shared_ptr<Bus> bus = acquire_bus(snapshot);
    const std::optional<DetectedSupply> found = detect_supply(*bus, snapshot);
    if (!found) {
        blog(LOG_INFO, "[tensimo] Detect supply: nothing answered on %s", snapshot.com.c_str());
        return {StatusKind::failure, translate(snapshot.language, messages::no_supply_on) + snapshot.com};
    }
    const bool riden = supply_model(found->model).family == SupplyFamily::riden;
    std::string what = found->model;
    // A RIDEN reads like "RD6006 · 115200 bd · ID 1"; other supplies show the model alone.
    if (riden)
        what += " · " + std::to_string(found->baud) + " bd · ID " + std::to_string(found->slave);
    blog(LOG_INFO, "[tensimo] Detect supply: %s on %s", what.c_str(), snapshot.com.c_str());
    // The edit captures this copy by value, so it refers to no local of this function.
    const DetectedSupply detected = *found;
    // The host then runs update, so the next cycles poll the supply as found.
    edit_settings_on_ui_thread(host, [detected, riden](obs_source_t* source, obs_data_t* settings) {
        obs_data_set_string(settings, "model", detected.model.c_str());
        // Other families take their line speed from the model table, so their stored speed and
        // slave stay untouched.
        if (riden) {
            obs_data_set_int(settings, "baud", detected.baud);
            obs_data_set_int(settings, "slave", detected.slave);
        }
        obs_source_update(source, settings);
    });
    // Success uses the failure kind too, because status_pieces makes that kind's detail the whole
    // line; the kind alone does not tell the outcomes apart.
    return {StatusKind::failure, translate(snapshot.language, messages::supply_detected) + what};
}

}  // namespace tensimo
