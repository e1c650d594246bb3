#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

namespace tensimo {

class Source;

// The module's live sources. Lock order: live_sources_mutex before the view
// directory's lock. No thread of a source ever takes live_sources_mutex, so
// holders may join them.
struct ModuleRegistry {
    std::mutex live_sources_mutex;
    std::vector<Source*> live_sources;
    // Sources out of live_sources whose threads are still being joined (guarded
    // by live_sources_mutex); unload waits for them before the host goes away.
    int sources_leaving = 0;
    std::condition_variable sources_left;
};

ModuleRegistry& registry();

}  // namespace tensimo
