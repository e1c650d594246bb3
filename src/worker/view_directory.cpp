/*
 * Keeps one process-wide list that pairs source ids with weak references to their views, and holds
 * its mutex through each publish, withdrawal, lookup and count.
 */
#include "worker/view_directory.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace tensimo {
namespace {

struct PublishedView {
    SourceIds ids;
    // Weak, so a listing does not keep a view alive.
    std::weak_ptr<SharedView> view;
};

struct ViewDirectory {
    std::mutex mutex;
    std::vector<PublishedView> views;
};

ViewDirectory& directory() {
    static ViewDirectory instance;
    return instance;
}

}  // namespace

void publish_view(const SourceIds& ids, const std::shared_ptr<SharedView>& view) {
    ViewDirectory& d = directory();
    std::lock_guard lock(d.mutex);
    d.views.push_back({ids, view});
}

void withdraw_view(const std::shared_ptr<SharedView>& view) {
    ViewDirectory& d = directory();
    std::lock_guard lock(d.mutex);
    // An expired entry locks to null and no longer matches its former view.
    std::erase_if(d.views, [&](const PublishedView& p) { return p.view.lock() == view; });
}

FoundView find_shared_view(std::string_view name) {
    ViewDirectory& d = directory();
    std::lock_guard lock(d.mutex);
    const auto entry =
        find_named_source(d.views, name, [](const PublishedView& p) -> const SourceIds& { return p.ids; });
    if (entry == d.views.end())
        return {};
    // The view can still be null here while the id is filled in, so test the view.
    return {entry->view.lock(), entry->ids.id};
}

std::size_t published_view_count() {
    ViewDirectory& d = directory();
    std::lock_guard lock(d.mutex);
    return d.views.size();
}

}  // namespace tensimo
