#include "module/frontend_events.hpp"

#include <atomic>
#include <mutex>
#include <string>

#include <obs-frontend-api.h>
#include <obs.h>

#include "platform/dynamic_symbol.hpp"
#include "source/readings_files.hpp"
#include "source/vendor_requests.hpp"
#include "worker/host_entry.hpp"

namespace tensimo {
namespace {

using AddCallback = void (*)(obs_frontend_event_cb, void*);
using GetOutput = obs_output_t* (*)();

template <typename Function>
Function frontend_function(const char* name) {
    // The cast is unchecked, so Function must match the real signature; callers test the pointer
    // before calling it.
    return reinterpret_cast<Function>(find_loaded_symbol(name));
}

// The file the recording output writes: "path" for the recording muxer of both
// output modes, "url" for the custom FFmpeg output (a file or a stream's address).
std::string recording_path(obs_output_t* output) {
    obs_data_t* settings = output ? obs_output_get_settings(output) : nullptr;
    std::string path = settings ? obs_data_get_string(settings, "path") : "";
    if (path.empty() && settings)
        path = obs_data_get_string(settings, "url");
    obs_data_release(settings);
    return path;
}

// With automatic file splitting the muxer moves on to a new file now and then; each
// file gets readings files of its own, timed from the moment it began.
void on_file_changed(void*, calldata_t* data) {
    host_entry("recording file change", [&] {
        const char* next = calldata_string(data, "next_file");
        if (next && *next)
            start_readings_files(next, steady_now());
    });
}

// The recording output while it records, held so its file changes can be heard.
std::mutex recording_mutex;
obs_output_t* recording_output = nullptr;
signal_handler_t* recording_signals = nullptr;

void recording_started() {
    const Nanos started_at = steady_now();
    const auto get_output = frontend_function<GetOutput>("obs_frontend_get_recording_output");
    obs_output_t* output = get_output ? get_output() : nullptr;
    follow_recording(output ? obs_output_get_signal_handler(output) : nullptr, recording_path(output),
                     started_at);
    std::lock_guard lock(recording_mutex);
    recording_output = output;  // the reference the frontend gave
}

// A frontend that has exited has dropped every callback itself, and newer ones log
// an error for each removal asked of them after that.
std::atomic<bool> frontend_exited{false};

void handle_frontend_event(enum obs_frontend_event event) {
    switch (event) {
        case OBS_FRONTEND_EVENT_RECORDING_STARTED:
            recording_started();
            break;
        case OBS_FRONTEND_EVENT_FINISHED_LOADING:
            register_vendor_requests();
            break;
        case OBS_FRONTEND_EVENT_RECORDING_PAUSED:
            pause_readings_files(steady_now());
            break;
        case OBS_FRONTEND_EVENT_RECORDING_UNPAUSED:
            resume_readings_files(steady_now());
            break;
        case OBS_FRONTEND_EVENT_RECORDING_STOPPED:
            stop_watching_recording();
            stop_readings_files();
            break;
        case OBS_FRONTEND_EVENT_EXIT:
            stop_watching_recording();
            stop_readings_files();
            frontend_exited = true;
            break;
        default:
            break;
    }
}

}  // namespace

void follow_recording(signal_handler_t* signals, const std::string& path, Nanos started_at) {
    stop_watching_recording();
    if (path.empty())
        blog(LOG_WARNING, "[tensimo] Recording started, but its file is unknown; no readings are saved");
    else
        start_readings_files(path, started_at);
    if (!signals)
        return;
    std::lock_guard lock(recording_mutex);
    recording_signals = signals;
    signal_handler_connect(signals, "file_changed", on_file_changed, nullptr);
}

void stop_watching_recording() {
    std::lock_guard lock(recording_mutex);
    if (recording_signals)
        signal_handler_disconnect(recording_signals, "file_changed", on_file_changed, nullptr);
    recording_signals = nullptr;
    obs_output_release(recording_output);
    recording_output = nullptr;
}

void on_frontend_event(enum obs_frontend_event event, void*) {
    host_entry("frontend event", [&] { handle_frontend_event(event); });
}

void watch_frontend() {
    if (const auto add = frontend_function<AddCallback>("obs_frontend_add_event_callback"))
        add(on_frontend_event, nullptr);
}

void stop_watching_frontend() {
    stop_watching_recording();
    if (frontend_exited)
        return;
    if (const auto remove = frontend_function<AddCallback>("obs_frontend_remove_event_callback"))
        remove(on_frontend_event, nullptr);
}

}  // namespace tensimo
