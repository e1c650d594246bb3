/*
 * Answers two requests from obs-websocket clients: the state and reading of one source by name,
 * and a list of the live sources. The callbacks handed over at registration go through host_entry
 * to the answer functions. These walk the registry under live_sources_mutex and have state_of copy
 * what they need under the boards' own locks, so a response is written from a copy and not from
 * data the worker may be changing.
 */
#include "source/vendor_requests.hpp"

#include <string>

#include "source/registry.hpp"
#include "source/source.hpp"
#include "worker/host_entry.hpp"
#include "worker/status_line.hpp"

namespace tensimo {
namespace {

// What a request tells about one source, copied under the locks it needs.
struct SourceState {
    std::string name;
    std::string model;
    bool follower = false;
    SourceSettings settings;
    Reading reading;
};

// The model shown for a source: a follower's is its main source's.
std::string model_of(const SourceSettings& settings) {
    // A bridge source reports this fixed text, whatever model its settings hold.
    return settings.mode == SourceMode::bridge ? "Tensimo app" : settings.model;
}

// The caller holds live_sources_mutex, which keeps the pointers in live valid. The two board locks
// are taken one after the other, not nested, so two sources that follow each other cannot deadlock
// here.
SourceState state_of(Source& source, const std::vector<Source*>& live) {
    SourceState state;
    const char* name = obs_source_get_name(source.source);
    state.name = name ? name : "";
    {
        std::lock_guard lock(source.board.mutex);
        state.settings = source.board.settings;
        state.reading = source.board.display;
    }
    state.follower = !state.settings.follow_source.empty();
    state.model = model_of(state.settings);
    if (state.follower) {
        // Cleared first, because the lookup goes one step and may find nothing: if A follows B and
        // B follows C, A's model stays empty. The same holds when the name matches no source or
        // the source itself.
        state.model.clear();
        const auto main = find_named_source(live, state.settings.follow_source,
                                            [](const Source* s) -> const SourceIds& { return s->ids; });
        if (main != live.end() && *main != &source) {
            std::lock_guard lock((*main)->board.mutex);
            if ((*main)->board.settings.follow_source.empty())
                state.model = model_of((*main)->board.settings);
        }
    }
    return state;
}

// An absent value leaves its key out, so a client can tell it from a real 0.
void set_optional(obs_data_t* data, const char* key, const std::optional<double>& value) {
    if (value)
        obs_data_set_double(data, key, *value);
}

void describe(obs_data_t* data, const SourceState& state) {
    obs_data_set_string(data, "inputName", state.name.c_str());
    obs_data_set_string(data, "model", state.model.c_str());
    obs_data_set_bool(data, "follower", state.follower);
    obs_data_set_bool(data, "enabled", state.settings.enabled);
    obs_data_set_bool(data, "saveReadings", state.settings.save_readings);
}

// Registration through obs-websocket's own procedure handler, as its vendor API
// header does it, without a build dependency on obs-websocket.
struct RequestCallback {
    // obs-websocket reads this struct through a pointer, so the order and types of the two members
    // have to match its own.
    void (*callback)(obs_data_t*, obs_data_t*, void*);
    void* priv_data;
};

}  // namespace

void get_reading_request(obs_data_t* request, obs_data_t* response, void*) {
    host_entry("GetReading", [&] { answer_get_reading(request, response); });
}

void list_sources_request(obs_data_t* request, obs_data_t* response, void*) {
    host_entry("ListSources", [&] { answer_list_sources(request, response); });
}

void answer_get_reading(obs_data_t* request, obs_data_t* response) {
    const std::string wanted = request ? obs_data_get_string(request, "inputName") : "";
    ModuleRegistry& r = registry();
    // A unique_lock, so that it can be let go once the state is copied; the response is then built
    // without holding up sources that start or leave.
    std::unique_lock lock(r.live_sources_mutex);
    for (Source* source : r.live_sources) {
        const char* name = obs_source_get_name(source->source);
        if (!name || wanted != name)
            continue;
        const SourceState state = state_of(*source, r.live_sources);
        lock.unlock();
        const Reading& reading = state.reading;
        describe(response, state);
        const bool fresh = is_fresh(reading, steady_now());
        obs_data_set_bool(response, "valid", reading.valid);
        obs_data_set_bool(response, "fresh", fresh);
        // An invalid reading sends no numbers, while the two flags above and the status below are
        // still set. With 12 V and 1.5 A, power is 18.
        if (reading.valid) {
            obs_data_set_double(response, "voltage", reading.voltage);
            obs_data_set_double(response, "current", reading.current);
            obs_data_set_double(response, "power", reading.voltage * reading.current);
            set_optional(response, "setVoltage", reading.set_voltage);
            set_optional(response, "currentLimit", reading.set_current);
        }
        if (reading.output_known)
            obs_data_set_string(response, "output", reading.output_on ? "ON" : "OFF");
        obs_data_set_string(response, "status", status_text(state.settings, reading).c_str());
        return;
    }
    lock.unlock();
    obs_data_set_string(response, "error", ("No Tensimo source named \"" + wanted + "\"").c_str());
}

void answer_list_sources(obs_data_t*, obs_data_t* response) {
    obs_data_array_t* sources = obs_data_array_create();
    {
        ModuleRegistry& r = registry();
        std::lock_guard lock(r.live_sources_mutex);
        for (Source* source : r.live_sources) {
            obs_data_t* item = obs_data_create();
            describe(item, state_of(*source, r.live_sources));
            // The array takes its own reference to the item, so ours is released right away.
            obs_data_array_push_back(sources, item);
            obs_data_release(item);
        }
    }
    obs_data_set_array(response, "sources", sources);
    obs_data_array_release(sources);
}

void register_vendor_requests() {
    proc_handler_t* host = obs_get_proc_handler();
    if (!host)
        return;
    calldata_t data;
    calldata_init(&data);
    proc_handler_t* websocket = nullptr;
    // Without obs-websocket the procedure does not exist and websocket stays null. The pointer is
    // read before calldata_free drops the buffer that holds it.
    if (proc_handler_call(host, "obs_websocket_api_get_ph", &data))
        websocket = static_cast<proc_handler_t*>(calldata_ptr(&data, "ph"));
    calldata_free(&data);
    if (!websocket) {
        blog(LOG_INFO, "[tensimo] obs-websocket not found; no vendor requests");
        return;
    }

    calldata_init(&data);
    calldata_set_string(&data, "name", vendor_name);
    proc_handler_call(websocket, "vendor_register", &data);
    void* vendor = calldata_ptr(&data, "vendor");
    calldata_free(&data);
    if (!vendor) {
        blog(LOG_WARNING, "[tensimo] obs-websocket refused the vendor \"%s\"", vendor_name);
        return;
    }

    const std::pair<const char*, RequestCallback> requests[] = {
        {"GetReading", {get_reading_request, nullptr}},
        {"ListSources", {list_sources_request, nullptr}},
    };
    for (auto [type, callback] : requests) {
        calldata_init(&data);
        calldata_set_ptr(&data, "vendor", vendor);
        calldata_set_string(&data, "type", type);
        // This points at the loop's own copy, which ends with the iteration; obs-websocket copies
        // the struct during the call.
        calldata_set_ptr(&data, "callback", &callback);
        proc_handler_call(websocket, "vendor_request_register", &data);
        if (!calldata_bool(&data, "success"))
            blog(LOG_WARNING, "[tensimo] obs-websocket refused the vendor request %s", type);
        calldata_free(&data);
    }
    blog(LOG_INFO, "[tensimo] Vendor requests registered with obs-websocket");
}

}  // namespace tensimo
