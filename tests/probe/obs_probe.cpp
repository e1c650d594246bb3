// Preloaded into OBS by the tests that watch the module from inside the host
// (LD_PRELOAD, with TENSIMO_PROBE_DIR naming a folder):
//
// - frames.json: for each Tensimo source, how many frames it handed to the host and
//   the spacing between them (a histogram in milliseconds), rewritten every few
//   seconds and at the end;
// - threads-at-exit.txt: the name of every thread still there when the process
//   ends, after the host has unloaded its modules.
//
// It takes the host's frame call on its way to libobs and passes it on unchanged.
// Nothing here links to libobs, so the programs that start OBS can carry the
// preload too without loading the host.
#include <dirent.h>
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

namespace {

struct obs_source;
struct obs_source_frame;
using OutputVideo = void (*)(obs_source*, const obs_source_frame*);
using SourceText = const char* (*)(const obs_source*);

constexpr const char* source_kind = "tensimo_native";
constexpr std::int64_t write_period = 5'000'000'000;

std::int64_t now_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

const char* probe_dir() {
    const char* dir = std::getenv("TENSIMO_PROBE_DIR");
    return dir && *dir ? dir : nullptr;
}

struct Spacing {
    std::uint64_t frames = 0;
    std::int64_t last_at = 0;
    std::map<std::int64_t, std::uint64_t> histogram_ms;  // whole milliseconds → frames
};

std::mutex probe_mutex;
std::map<std::string, Spacing> spacing_by_source;
std::int64_t written_at = 0;

void write_frames() {
    // Callers hold probe_mutex.
    const char* dir = probe_dir();
    if (!dir)
        return;
    const std::string path = std::string(dir) + "/frames.json";
    {
        std::ofstream out(path + ".new");
        out << "{\"sources\": {";
        const char* comma = "";
        for (const auto& [name, s] : spacing_by_source) {
            std::string escaped;
            for (const char c : name)
                escaped += (c == '"' || c == '\\') ? std::string("\\") + c : std::string(1, c);
            out << comma << "\n  \"" << escaped << "\": {\"frames\": " << s.frames << ", \"spacing_ms\": {";
            const char* inner = "";
            for (const auto& [ms, count] : s.histogram_ms) {
                out << inner << '"' << ms << "\": " << count;
                inner = ", ";
            }
            out << "}}";
            comma = ",";
        }
        out << "\n}}\n";
    }
    std::rename((path + ".new").c_str(), path.c_str());
}

void note_frame(obs_source* source) {
    static const auto kind_of = reinterpret_cast<SourceText>(dlsym(RTLD_DEFAULT, "obs_source_get_id"));
    static const auto name_of = reinterpret_cast<SourceText>(dlsym(RTLD_DEFAULT, "obs_source_get_name"));
    if (!kind_of || !name_of)
        return;
    const char* kind = kind_of(source);
    if (!kind || std::strcmp(kind, source_kind) != 0)
        return;
    const char* name = name_of(source);
    const std::int64_t at = now_ns();
    std::lock_guard lock(probe_mutex);
    Spacing& s = spacing_by_source[name ? name : ""];
    if (s.frames > 0)
        ++s.histogram_ms[(at - s.last_at) / 1'000'000];
    ++s.frames;
    s.last_at = at;
    if (at - written_at >= write_period) {
        written_at = at;
        write_frames();
    }
}

__attribute__((destructor)) void at_exit() {
    const char* dir = probe_dir();
    if (!dir)
        return;
    {
        std::lock_guard lock(probe_mutex);
        write_frames();
    }
    std::ofstream out(std::string(dir) + "/threads-at-exit.txt");
    out << "pid " << getpid() << "\n";
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* task = readdir(tasks)) {
            if (task->d_name[0] == '.')
                continue;
            std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            out << task->d_name << ' ' << name << "\n";
        }
        closedir(tasks);
    }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void obs_source_output_video(
    obs_source* source, const obs_source_frame* frame) {
    static const auto real = reinterpret_cast<OutputVideo>(dlsym(RTLD_NEXT, "obs_source_output_video"));
    if (source)
        note_frame(source);
    if (real)
        real(source, frame);
}
