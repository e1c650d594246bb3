#include "module/frontend_events.hpp"

#include <atomic>
#include <string>

#include <obs-frontend-api.h>
#include <obs.h>

#include "platform/dynamic_symbol.hpp"
#include "source/readings_files.hpp"
#include "source/vendor_requests.hpp"

namespace tensimo {
namespace {

using AddCallback = void (*)(obs_frontend_event_cb, void*);
using GetOutput = obs_output_t* (*)();

template <typename Function>
Function frontend_function(const char* name) {
    return reinterpret_cast<Function>(find_loaded_symbol(name));
}

// The file the recording output writes: "path" for the recording muxer of both
// output modes, "url" for the custom FFmpeg output.
std::string recording_path() {
    const auto get_output = frontend_function<GetOutput>("obs_frontend_get_recording_output");
    obs_output_t* output = get_output ? get_output() : nullptr;
    if (!output)
        return {};
    obs_data_t* settings = obs_output_get_settings(output);
    std::string path = settings ? obs_data_get_string(settings, "path") : "";
    if (path.empty() && settings)
        path = obs_data_get_string(settings, "url");
    obs_data_release(settings);
    obs_output_release(output);
    return path;
}

// A frontend that has exited has dropped every callback itself, and newer ones log
// an error for each removal asked of them after that.
std::atomic<bool> frontend_exited{false};

void on_frontend_event(enum obs_frontend_event event, void*) {
    switch (event) {
        case OBS_FRONTEND_EVENT_RECORDING_STARTED: {
            const Nanos started_at = steady_now();
            reset_energy_at_recording_start();
            const std::string path = recording_path();
            if (path.empty())
                blog(LOG_WARNING,
                     "[tensimo] Recording started, but its file is unknown; no readings are saved");
            else
                start_readings_files(path, started_at);
            break;
        }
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
            stop_readings_files();
            break;
        case OBS_FRONTEND_EVENT_EXIT:
            stop_vendor_events();
            stop_readings_files();
            frontend_exited = true;
            break;
        default:
            break;
    }
}

}  // namespace

void watch_frontend() {
    if (const auto add = frontend_function<AddCallback>("obs_frontend_add_event_callback"))
        add(on_frontend_event, nullptr);
}

void stop_watching_frontend() {
    if (frontend_exited)
        return;
    if (const auto remove = frontend_function<AddCallback>("obs_frontend_remove_event_callback"))
        remove(on_frontend_event, nullptr);
}

}  // namespace tensimo
