// The vendor requests (GetReading, ListSources) as obs-websocket hands them over,
// with any request data, against sources that live in the real libobs: a direct
// source, a follower, an app source, a disabled one and one whose name is a
// multi-byte text. Their threads are stopped after creation, so each input
// meets sources in a state it chose: a reading with hostile numbers on one of them.
//
// Properties: the answer is an object the host can write as JSON; a found source
// is the one asked for by name; and the requests are read-only: no source's
// settings, settings generation, display revision or control inbox changes.

#include <fuzzer/FuzzedDataProvider.h>

#include <obs.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "module/module.hpp"
#include "source/source.hpp"
#include "source/vendor_requests.hpp"

namespace {

using tensimo::fuzz::require;

constexpr const char* keys[] = {"inputName", "inputUuid", "sourceName", "requestType", "requestData"};
constexpr const char* names[] = {"KA", "follower", "app", "off", "Zasilacz ŻÓŁW"};
std::vector<obs_source_t*> hosts;

tensimo::Source& source_of(obs_source_t* host) {
    return *static_cast<tensimo::Source*>(obs_obj_get_data(host));
}

obs_source_t* create(const char* name, const std::string& json) {
    obs_data_t* settings = obs_data_create_from_json(json.c_str());
    obs_source_t* host = obs_source_create(tensimo::source_type_id, name, settings, nullptr);
    obs_data_release(settings);
    require(host != nullptr, "the fuzzer's sources are created");
    source_of(host).shutdown();  // the state each input sets stays as it was set
    return host;
}

// What a request must leave alone.
struct Untouched {
    std::string settings;
    std::uint64_t generation = 0;
    std::uint64_t revision = 0;
    bool pending = false;
    bool busy = false;
    bool read_ip = false;

    bool operator==(const Untouched&) const = default;
};

Untouched untouched(obs_source_t* host) {
    tensimo::Source& source = source_of(host);
    Untouched state;
    obs_data_t* settings = obs_source_get_settings(host);
    state.settings = obs_data_get_json(settings);
    obs_data_release(settings);
    std::lock_guard lock(source.board.mutex);
    state.generation = source.board.settings_generation;
    state.revision = source.board.revision;
    state.pending = source.inbox.pending.has_value();
    state.busy = source.inbox.busy;
    state.read_ip = source.inbox.read_ip_requested;
    return state;
}

// A reading of the input's choosing on one of the sources.
void set_display(FuzzedDataProvider& input) {
    tensimo::Source& source =
        source_of(hosts[input.ConsumeIntegralInRange<std::size_t>(0, hosts.size() - 1)]);
    const tensimo::Reading r = tensimo::fuzz::hostile_reading(
        input, tensimo::steady_now() - input.ConsumeIntegralInRange<tensimo::Nanos>(0, 10'000'000'000));
    std::lock_guard lock(source.board.mutex);
    source.board.display = r;
}

void require_writable(obs_data_t* response) {
    const char* json = obs_data_get_json(response);
    require(json != nullptr, "the answer can be written as JSON");
    obs_data_t* back = obs_data_create_from_json(json);
    require(back != nullptr, "the answer reads back as JSON");
    obs_data_release(back);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    tensimo::fuzz::quiet_host_log();
    const auto home = std::filesystem::temp_directory_path() / "tensimo-fuzz-home";
    std::filesystem::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    require(obs_startup("pl-PL", nullptr, nullptr), "libobs starts (an X display is needed)");
    require(tensimo::module_load(), "the module loads");
    // A line nobody serves: the direct source shows a failure, never a device.
    hosts.push_back(create(names[0],
                           R"({"enabled":true,"mode":"direct","model":"KA3005P",)"
                           R"("com":"/nonexistent/tensimo-fuzz","tensimo_source_id":"fuzz-main"})"));
    hosts.push_back(create(names[1], R"({"enabled":true,"follow_source":"fuzz-main"})"));
    hosts.push_back(create(names[2], R"({"enabled":true,"mode":"bridge"})"));
    hosts.push_back(create(names[3], R"({"enabled":false,"save_readings":true})"));
    hosts.push_back(create(names[4], R"({"enabled":true,"follow_source":"Zasilacz ŻÓŁW"})"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    set_display(input);
    // Asked by the name of a source, or with request data of any shape.
    std::string json;
    if (input.ConsumeIntegralInRange(0, 3) == 0) {
        json = R"({"inputName":)" +
               tensimo::fuzz::json_string(
                   names[input.ConsumeIntegralInRange<std::size_t>(0, std::size(names) - 1)]) +
               "}";
    } else {
        const std::vector<std::uint8_t> rest = input.ConsumeRemainingBytes<std::uint8_t>();
        json = tensimo::fuzz::json_input(rest.data(), rest.size(), keys);
    }
    std::vector<Untouched> before;
    for (obs_source_t* host : hosts)
        before.push_back(untouched(host));

    obs_data_t* request = obs_data_create_from_json(json.c_str());
    obs_data_t* reading = obs_data_create();
    tensimo::answer_get_reading(request, reading);
    require_writable(reading);
    const std::string wanted = request ? obs_data_get_string(request, "inputName") : "";
    if (!obs_data_has_user_value(reading, "error"))
        require(wanted == obs_data_get_string(reading, "inputName"),
                "the answer is about the source asked for");
    obs_data_t* list = obs_data_create();
    tensimo::answer_list_sources(request, list);
    require_writable(list);
    obs_data_array_t* sources = obs_data_get_array(list, "sources");
    require(obs_data_array_count(sources) == hosts.size(), "every source is listed");
    obs_data_array_release(sources);
    obs_data_release(list);
    obs_data_release(reading);
    obs_data_release(request);

    for (std::size_t i = 0; i < hosts.size(); ++i)
        require(untouched(hosts[i]) == before[i], "the requests change nothing");
    return 0;
}
