#pragma once

#include <obs.h>

namespace tensimo {

inline constexpr const char* source_type_id = "tensimo_native";
inline constexpr const char* source_type_name = "Tensimo — KORAD / RIDEN";
inline constexpr const char* module_description = "Tensimo: samodzielny odczyt KORAD/RIDEN i wykresy";

// The source type as registered with the host: the callbacks the host makes.
obs_source_info source_type_info();

// Module start: translations, sockets and drawing library, source type registration.
bool module_load();
// Stops every live source (closing their readings files), then releases what load started.
void module_unload();

}  // namespace tensimo
