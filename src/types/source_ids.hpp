#pragma once

#include <algorithm>
#include <ranges>
#include <string>
#include <string_view>

namespace tensimo {

// The names under which followers may refer to a source. `id` is what the running
// host knows it by: the host's uuid where the host has source uuids, else an id of
// our own kept in its settings. `own_id` is set only on hosts with uuids, to the id
// of our own that the source brought along from a host without them, so followers
// saved there still find their main source after the user upgrades OBS.
struct SourceIds {
    std::string id;
    std::string own_id;
};

// The source that a follow setting names. A host id wins over an own id: a source
// made on the newer host may carry a copy of an older source's settings.
template <std::ranges::forward_range Sources, class IdsOf>
std::ranges::iterator_t<Sources> find_named_source(Sources& sources, std::string_view name, IdsOf ids_of) {
    if (name.empty())
        return std::ranges::end(sources);
    const auto by_id =
        std::ranges::find_if(sources, [&](const auto& source) { return ids_of(source).id == name; });
    if (by_id != std::ranges::end(sources))
        return by_id;
    return std::ranges::find_if(sources, [&](const auto& source) { return ids_of(source).own_id == name; });
}

// The ids of a source being created. `host_uuid` is null on hosts without source
// uuids; `saved_own_id` comes from its settings, and `saved_id_taken` tells whether a
// live source already goes by that name (the source is a duplicate); `fresh_id` is
// used when the source needs a new own id.
SourceIds choose_source_ids(const char* host_uuid, const std::string& saved_own_id, bool saved_id_taken,
                            const std::string& fresh_id);

}  // namespace tensimo
