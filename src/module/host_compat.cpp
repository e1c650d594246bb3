#include "module/host_compat.hpp"

#include "control/uuid_text.hpp"
#include "module/registry.hpp"
#include "platform/dynamic_symbol.hpp"
#include "source/source.hpp"

namespace tensimo {
namespace {

// Source uuids arrived with libobs 29.1; one binary serves older and newer hosts.
using GetUuid = const char* (*)(const obs_source_t*);

GetUuid host_get_uuid() {
    static const auto function = reinterpret_cast<GetUuid>(find_loaded_symbol("obs_source_get_uuid"));
    return function;
}

bool id_in_use(const std::string& id) {
    for (const Source* live : registry().live_sources)
        if (live->uuid == id)
            return true;
    return false;
}

// Our own ids have the shape of a host uuid, so follow settings look alike everywhere.
std::string new_id() { return random_uuid_text(); }

}  // namespace

std::string source_identity(obs_source_t* source, obs_data_t* settings) {
    if (GetUuid get_uuid = host_get_uuid()) {
        const char* uuid = get_uuid(source);
        return uuid ? uuid : "";
    }
    // Settings travel with the scene collection, so the id survives a reload. A
    // duplicated source arrives with a copy of the original's id and gets its own.
    std::string id = settings ? obs_data_get_string(settings, own_id_key) : "";
    if (id.empty() || id_in_use(id)) {
        id = new_id();
        if (settings)
            obs_data_set_string(settings, own_id_key, id.c_str());
    }
    return id;
}

bool own_id_missing(obs_data_t* settings, const std::string& id) {
    return !host_get_uuid() && settings && !id.empty() && obs_data_get_string(settings, own_id_key) != id;
}

void keep_own_id(obs_data_t* settings, const std::string& id) {
    if (own_id_missing(settings, id))
        obs_data_set_string(settings, own_id_key, id.c_str());
}

}  // namespace tensimo
