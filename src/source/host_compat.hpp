#pragma once

#include <string>

#include <obs.h>

#include "types/source_ids.hpp"

namespace tensimo {

// The ids under which a source is known to followers (see SourceIds). On hosts
// without a source uuid the id of our own is written into the settings when new.
// Called once per source while live_sources_mutex is held, so ids stay unique.
SourceIds source_identity(obs_source_t* source, obs_data_t* settings);

// Key of our own id in the settings (hosts without a source uuid).
inline constexpr const char* own_id_key = "tensimo_source_id";

// Puts a live source's own id back into settings that lost it (the properties
// dialog's Defaults button clears every key), so that the next save keeps it and
// followers find the source after a reload. Nothing on hosts with source uuids.
void keep_own_id(obs_data_t* settings, const std::string& id);
// Whether keep_own_id has anything to put back into these settings.
bool own_id_missing(obs_data_t* settings, const std::string& id);

}  // namespace tensimo
