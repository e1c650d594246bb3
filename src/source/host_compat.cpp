#include "source/host_compat.hpp"

#include "platform/dynamic_symbol.hpp"
#include "platform/uuid_text.hpp"
#include "source/registry.hpp"
#include "source/source.hpp"

namespace tensimo {
namespace {

// Source uuids arrived with libobs 29.1; one binary serves older and newer hosts.
using GetUuid = const char* (*)(const obs_source_t*);

GetUuid host_get_uuid() {
    static const auto function = reinterpret_cast<GetUuid>(find_loaded_symbol("obs_source_get_uuid"));
    return function;
}

// Whether a live source already answers to this name, as followers would look it up.
bool name_in_use(const std::string& name) {
    auto& live = registry().live_sources;
    return find_named_source(live, name, [](const Source* source) -> const SourceIds& {
               return source->ids;
           }) != live.end();
}

}  // namespace

SourceIds source_identity(obs_source_t* source, obs_data_t* settings) {
    const GetUuid get_uuid = host_get_uuid();
    const char* host_uuid = get_uuid ? get_uuid(source) : nullptr;
    if (get_uuid && !host_uuid)
        host_uuid = "";
    // Settings travel with the scene collection, so the own id survives a reload and
    // an upgrade of the host. A duplicated source arrives with a copy of the
    // original's id: it gets its own id, and on a newer host none to answer to.
    const std::string saved = settings ? obs_data_get_string(settings, own_id_key) : "";
    const bool taken = !saved.empty() && name_in_use(saved);
    const SourceIds ids = choose_source_ids(host_uuid, saved, taken, get_uuid ? "" : random_uuid_text());
    if (!get_uuid && settings && ids.id != saved)
        obs_data_set_string(settings, own_id_key, ids.id.c_str());
    return ids;
}

bool own_id_missing(obs_data_t* settings, const std::string& id) {
    return !host_get_uuid() && settings && !id.empty() && obs_data_get_string(settings, own_id_key) != id;
}

void keep_own_id(obs_data_t* settings, const std::string& id) {
    if (own_id_missing(settings, id))
        obs_data_set_string(settings, own_id_key, id.c_str());
}

}  // namespace tensimo
