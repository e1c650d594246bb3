#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "worker/source_ids.hpp"

namespace tensimo {

class Source;
struct SharedView;

struct PublishedView {
    SourceIds ids;
    std::weak_ptr<SharedView> view;
};

// Module-wide registries. Lock order: live_sources_mutex before shared_views_mutex.
// No thread of a source ever takes live_sources_mutex, so holders may join them.
struct ModuleRegistry {
    std::mutex live_sources_mutex;
    std::vector<Source*> live_sources;
    // Sources out of live_sources whose threads are still being joined (guarded
    // by live_sources_mutex); unload waits for them before the host goes away.
    int sources_leaving = 0;
    std::condition_variable sources_left;

    std::mutex shared_views_mutex;
    std::vector<PublishedView> shared_views;
};

ModuleRegistry& registry();

}  // namespace tensimo
