#include "module/registry.hpp"

#include "worker/shared_view.hpp"

namespace tensimo {

ModuleRegistry& registry() {
    static ModuleRegistry instance;
    return instance;
}

std::shared_ptr<SharedView> find_shared_view(std::string_view uuid) {
    ModuleRegistry& r = registry();
    std::lock_guard lock(r.shared_views_mutex);
    auto entry = r.shared_views.find(uuid);
    return entry == r.shared_views.end() ? nullptr : entry->second.lock();
}

}  // namespace tensimo
