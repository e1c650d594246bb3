#pragma once

#include "types/settings.hpp"

struct obs_data;
typedef struct obs_data obs_data_t;

namespace tensimo {

// Host callback: writes the defaults of every key.
void get_defaults(obs_data_t* settings);

// Reads, clamps and normalises a host settings object. Runs the one-time
// interval migration, which writes into the object.
SourceSettings read_settings(obs_data_t* settings);

}  // namespace tensimo
