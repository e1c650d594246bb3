#include "source/readings_files.hpp"

#include <set>

#include <obs.h>

#include "i18n/translate.hpp"
#include "source/registry.hpp"
#include "source/source.hpp"
#include "types/messages.hpp"
#include "worker/readings_csv.hpp"

namespace tensimo {
namespace {

template <typename Action>
void for_each_live_source(Action action) {
    ModuleRegistry& r = registry();
    std::lock_guard lock(r.live_sources_mutex);
    for (Source* source : r.live_sources)
        action(*source);
}

// Two source names can have one file-safe form ("a/b" and "a_b"); the later source
// then writes "….a_b-2.csv" rather than into the other's file.
std::string unused_path(const std::string& path, std::set<std::string>& taken) {
    std::string candidate = path;
    const std::string stem = path.substr(0, path.size() - 4);  // without ".csv"
    for (int n = 2; !taken.insert(candidate).second; ++n)
        candidate = stem + "-" + std::to_string(n) + ".csv";
    return candidate;
}

}  // namespace

void start_readings_files(const std::string& video_path, Nanos started_at) {
    std::set<std::string> taken;
    for_each_live_source([&](Source& source) {
        bool saves = false;
        std::string language;
        {
            std::lock_guard lock(source.board.mutex);
            saves = source.board.settings.enabled && source.board.settings.save_readings;
            language = source.board.settings.language;
        }
        if (!saves) {
            source.recorder.stop();
            return;
        }
        const char* name = obs_source_get_name(source.source);
        const std::string path = unused_path(readings_path(video_path, name ? name : ""), taken);
        blog(LOG_INFO, "[tensimo] %s %s%s%s", translate(language, messages::saving_readings_of).c_str(),
             name ? name : "", translate(language, messages::saving_readings_to).c_str(), path.c_str());
        source.recorder.start(path, started_at, language);
    });
}

void pause_readings_files(Nanos at) {
    for_each_live_source([&](Source& source) { source.recorder.pause(at); });
}

void resume_readings_files(Nanos at) {
    for_each_live_source([&](Source& source) { source.recorder.resume(at); });
}

void stop_readings_files() {
    for_each_live_source([](Source& source) { source.recorder.stop(); });
}

}  // namespace tensimo
