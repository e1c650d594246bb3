/*
 * Sends one output or preset request over a local channel and waits for the answer.
 * send_bridge_control checks that the request still applies, connects, has bridge_control_request
 * build a single JSON line, checks again, writes it and leaves the waiting to collect_reply.
 * Failures and refusals alike leave as std::runtime_error, so a normal return means the answer
 * said ok.
 */
#include "control/bridge_control.hpp"

#include <chrono>
#include <stdexcept>
#include <thread>

#include <obs-data.h>

#include "control/uuid_text.hpp"
#include "devices/bridge.hpp"
#include "platform/clock.hpp"
#include "platform/local_channel.hpp"

namespace tensimo {
namespace {

constexpr Nanos reply_time_limit = 1'800'000'000;
constexpr std::size_t read_chunk = 2048;
// Tested after a chunk is appended, so a reply of 4096 bytes can still grow by one read_chunk, to
// 6144 at most.
constexpr std::size_t reply_limit = 4096;
constexpr const char* no_session = "Włącz sterowanie OBS w Tensimo 2.2.17+ i poczekaj na aktualny odczyt";

// Collects the reply until a line feed, 4096 bytes, a channel failure or the deadline.
std::string collect_reply(LocalChannel& channel) {
    std::string reply;
    // The deadline covers the reply alone; connecting and writing are done by now. On expiry the
    // partial text is returned, and the caller's JSON parse decides what it is worth.
    const Nanos deadline = steady_now() + reply_time_limit;
    while (steady_now() < deadline) {
        const std::optional<std::size_t> waiting = channel.bytes_waiting();
        if (!waiting)
            break;
        if (*waiting > 0) {
            char buffer[read_chunk];
            const std::optional<std::size_t> got =
                channel.read_waiting(buffer, std::min(*waiting, read_chunk));
            if (!got)
                break;
            reply.append(buffer, *got);
            if (reply.find('\n') != std::string::npos || reply.size() > reply_limit)
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return reply;
}

}  // namespace

// A negative preset means toggle: with the output on, it sends expectedOn true and desiredOn
// false. Preset 2 sends both as false plus "preset": 2, whatever output_was_on says, as a preset
// is meant for an output that is off.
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
    obs_data_set_bool(request, "desiredOn", toggle ? !expected_on : expected_on);
    if (!toggle)
        obs_data_set_int(request, "preset", preset);
    obs_data_set_string(request, "session", control_session.c_str());
    // The JSON text belongs to the request object, so it is copied before the release.
    std::string line = obs_data_get_json(request);
    obs_data_release(request);
    return line + "\n";
}

void send_bridge_control(const std::string& control_session, bool output_was_on, int preset,
                         const std::function<bool()>& still_current) {
    if (control_session.empty() || !still_current())
        throw std::runtime_error(no_session);
    LocalChannel channel;
    if (!channel.connect(bridge_control_pipe_name()))
        throw std::runtime_error("W Tensimo 2.2.17+ włącz zezwolenie na START/STOP z OBS");
    const std::string line =
        bridge_control_request(random_uuid_text(), wall_clock_ms(), control_session, output_was_on, preset);
    // Connecting can take time, so the request is checked again at the last point where dropping
    // it has no effect on the supply.
    if (!still_current())
        throw std::runtime_error("Anulowano nieaktualne żądanie START/STOP");
    if (!channel.write_all(line))
        throw std::runtime_error("Nie wysłano żądania START/STOP");

    const std::string reply = collect_reply(channel);
    // The reader takes a C string: text after a NUL, a refusal perhaps, would go unread.
    const bool whole_text = reply.find('\0') == std::string::npos;
    obs_data_t* answer = reply.empty() || !whole_text ? nullptr : obs_data_create_from_json(reply.c_str());
    if (!answer)
        throw std::runtime_error("Brak potwierdzenia START/STOP; polecenie nie jest ponawiane");
    // An answer without "ok" reads as false and counts as a refusal.
    const bool ok = obs_data_get_bool(answer, "ok");
    const std::string message = obs_data_get_string(answer, "message");
    obs_data_release(answer);
    if (!ok)
        throw std::runtime_error(message);
}

}  // namespace tensimo
