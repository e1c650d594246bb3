#include "source/readings_files.hpp"

#include <exception>
#include <set>

#include <obs.h>

#include "i18n/translate.hpp"
#include "source/registry.hpp"
#include "source/source.hpp"
#include "types/messages.hpp"
#include "worker/readings_csv.hpp"

namespace tensimo {
namespace {

// The lock is held while the action runs, so Source::destroy cannot take a source off the list
// meanwhile; the action must not lock live_sources_mutex itself.
template <typename Action>
void for_each_live_source(Action action) {
    ModuleRegistry& r = registry();
    std::lock_guard lock(r.live_sources_mutex);
    for (Source* source : r.live_sources)
        action(*source);
}

// Two source names can have one file-safe form ("a/b" and "a_b"), or differ only in
// letter case, which Windows and macOS file systems take for one name; the later
// source then writes "….a_b-2.csv" rather than compete for the other's file. Files
// already on disk are the writer's to step around (it never overwrites one).
std::string case_folded(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string unused_path(const std::string& path, std::set<std::string>& taken) {
    std::string candidate = path;
    for (int n = 2; !taken.insert(case_folded(candidate)).second; ++n)
        candidate = numbered_readings_path(path, n);
    return candidate;
}

}  // namespace

void start_readings_files(const std::string& video_path, Nanos started_at) {
    if (!is_file_path(video_path)) {
        // Not the target itself in the log: a stream's address may hold its key.
        blog(LOG_INFO, "[tensimo] The recording does not go to a file; no readings files are saved");
        stop_readings_files();
        return;
    }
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
        // One source that cannot start its file keeps none of the others from theirs.
        try {
            source.recorder.start(path, started_at, language);
        } catch (const std::exception& error) {
            blog(LOG_ERROR, "[tensimo] %s %s: %s", translate(language, messages::readings_not_saved).c_str(),
                 name ? name : "", error.what());
        }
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
