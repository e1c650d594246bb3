#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tensimo {

class Source;
struct SharedView;

// Module-wide registries. Lock order: live_sources_mutex before shared_views_mutex.
// No thread of a source ever takes live_sources_mutex, so holders may join them.
struct ModuleRegistry {
    std::mutex live_sources_mutex;
    std::vector<Source*> live_sources;

    std::mutex shared_views_mutex;
    std::map<std::string, std::weak_ptr<SharedView>, std::less<>> shared_views;
};

ModuleRegistry& registry();

}  // namespace tensimo
