/*
 * Holds the one registry, built on first use, and looks up published views by name under their
 * mutex.
 */
#include "module/registry.hpp"

#include "worker/shared_view.hpp"

namespace tensimo {

ModuleRegistry& registry() {
    static ModuleRegistry instance;
    return instance;
}

FoundView find_shared_view(std::string_view name) {
    ModuleRegistry& r = registry();
    std::lock_guard lock(r.shared_views_mutex);
    const auto entry = find_named_source(r.shared_views, name,
                                         [](const PublishedView& p) -> const SourceIds& { return p.ids; });
    if (entry == r.shared_views.end())
        return {};
    // The entry holds its view weakly, so an ended view comes back null though its id is still
    // given.
    return {entry->view.lock(), entry->ids.id};
}

}  // namespace tensimo
