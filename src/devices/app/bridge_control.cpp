/*
 * Sends one control request to the companion app and waits for its verdict. send_bridge_control
 * connects to the control channel, builds a single JSON line with a fresh request id and the
 * current time, writes it, then passes the collected reply to accept_control_reply. A failure at
 * any step throws, so a normal return means the app confirmed.
 */
#include "devices/app/bridge_control.hpp"

#include <stdexcept>

#include <obs-data.h>

#include "devices/app/bridge.hpp"
#include "devices/app/control_reply.hpp"
#include "devices/pause.hpp"
#include "platform/clock.hpp"
#include "platform/local_channel.hpp"
#include "platform/uuid_text.hpp"
#include "types/messages.hpp"

namespace tensimo {
namespace {

// The reply reader's clock in the module: the steady clock and a real sleep.
struct SteadyClock {
    Nanos now() const { return steady_now(); }
    void pause(Nanos duration) const { pause_for(duration); }
};

}  // namespace

std::string bridge_control_request(const std::string& request_id, std::int64_t requested_at_ms,
                                   const std::string& control_session, bool output_was_on, int preset) {
    const bool toggle = preset < 0;
    const bool expected_on = toggle ? output_was_on : false;
    obs_data_t* request = obs_data_create();
    obs_data_set_int(request, "protocol", 1);
    obs_data_set_string(request, "action", toggle ? "setOutput" : "setPreset");
    obs_data_set_string(request, "requestId", request_id.c_str());
    obs_data_set_int(request, "requestedAt", requested_at_ms);
    obs_data_set_bool(request, "expectedOn", expected_on);
    // A toggle seen on sends expectedOn true and desiredOn false; a preset sends false for both,
    // so the output stays off.
    obs_data_set_bool(request, "desiredOn", toggle ? !expected_on : expected_on);
    if (!toggle)
        obs_data_set_int(request, "preset", preset);
    obs_data_set_string(request, "session", control_session.c_str());
    // Copied before the release, because the JSON text belongs to the request object.
    std::string line = obs_data_get_json(request);
    obs_data_release(request);
    return line + "\n";
}

void send_bridge_control(const std::string& control_session, bool output_was_on, int preset,
                         const std::function<bool()>& still_current) {
    if (control_session.empty() || !still_current())
        throw std::runtime_error(messages::app_no_control_session);
    LocalChannel channel;
    if (!channel.connect(bridge_control_pipe_name()))
        throw std::runtime_error(messages::app_toggle_not_allowed);
    const std::string line =
        bridge_control_request(random_uuid_text(), wall_clock_ms(), control_session, output_was_on, preset);
    // Asked again because connecting takes time; this is the last point at which a stale request
    // can be dropped unsent.
    if (!still_current())
        throw std::runtime_error(messages::stale_toggle_request);
    if (!channel.write_all(line))
        throw std::runtime_error(messages::toggle_request_not_sent);

    // The clock only has to offer now and pause, as the reply reader is a template over it.
    SteadyClock clock;
    accept_control_reply(collect_control_reply(channel, clock));
}

}  // namespace tensimo
