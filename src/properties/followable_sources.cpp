#include "properties/followable_sources.hpp"

#include <algorithm>
#include <mutex>

#include <obs.h>

#include "source/registry.hpp"
#include "source/source.hpp"

namespace tensimo {

std::vector<FollowableSource> followable_sources(const Source* asking) {
    std::vector<FollowableSource> found;
    ModuleRegistry& r = registry();
    // Holding the registry lock keeps every listed source (and its host object) alive;
    // a source's own mutex may be taken under it, never the other way round.
    std::lock_guard live_lock(r.live_sources_mutex);
    for (Source* candidate : r.live_sources) {
        // A source the user removed lives on until the host's destroy task gets to it.
        if (candidate == asking || candidate->ids.id.empty() || obs_source_removed(candidate->source))
            continue;
        {
            std::lock_guard lock(candidate->board.mutex);
            if (!candidate->board.settings.follow_source.empty())
                continue;
        }
        const char* name = obs_source_get_name(candidate->source);
        found.push_back({candidate->ids.id, name ? name : ""});
    }
    // Letters compared without their case (ASCII only, so no locale comes in); the id
    // settles equal names, so the order never changes from one opening to the next.
    const auto folded = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    std::sort(found.begin(), found.end(), [&](const FollowableSource& a, const FollowableSource& b) {
        const std::string left = folded(a.name);
        const std::string right = folded(b.name);
        return left != right ? left < right : a.id < b.id;
    });
    return found;
}

}  // namespace tensimo
