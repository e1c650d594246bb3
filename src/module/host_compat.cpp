#include "module/host_compat.hpp"

#include <cstdio>
#include <stdexcept>

#include "module/registry.hpp"
#include "platform/dynamic_symbol.hpp"
#include "platform/random.hpp"
#include "source/source.hpp"

namespace tensimo {
namespace {

// Source uuids arrived with libobs 29.1; one binary serves older and newer hosts.
using GetUuid = const char* (*)(const obs_source_t*);
using SourceByUuid = obs_source_t* (*)(const char*);

GetUuid host_get_uuid() {
    static const auto function = reinterpret_cast<GetUuid>(find_loaded_symbol("obs_source_get_uuid"));
    return function;
}

SourceByUuid host_source_by_uuid() {
    static const auto function = reinterpret_cast<SourceByUuid>(find_loaded_symbol("obs_get_source_by_uuid"));
    return function;
}

bool id_in_use(const std::string& id) {
    for (const Source* live : registry().live_sources)
        if (live->uuid == id)
            return true;
    return false;
}

std::string new_id() {
    unsigned char bytes[16];
    if (!secure_random(bytes, sizeof bytes))
        throw std::runtime_error("Nie można utworzyć identyfikatora polecenia");
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4 layout
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                  bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return text;
}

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

obs_source_t* find_host_source(const std::string& id) {
    if (SourceByUuid by_uuid = host_source_by_uuid())
        return by_uuid(id.c_str());
    ModuleRegistry& r = registry();
    std::lock_guard lock(r.live_sources_mutex);
    for (const Source* live : r.live_sources)
        if (live->uuid == id)
            return obs_source_get_ref(live->source);
    return nullptr;
}

}  // namespace tensimo
