#pragma once

#include <string>

#include <obs.h>

namespace tensimo {

// The id under which a source is known to followers: the host's uuid where the
// running host has one, otherwise an id of our own kept in the source's settings.
// Called once per source while live_sources_mutex is held, so ids stay unique.
std::string source_identity(obs_source_t* source, obs_data_t* settings);

// Key of our own id in the settings (hosts without a source uuid).
inline constexpr const char* own_id_key = "tensimo_source_id";

}  // namespace tensimo
