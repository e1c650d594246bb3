#pragma once

#include <obs.h>

namespace tensimo {

// Modified callback of "layout", "follow_source", "skin", "animated_waves", "mode",
// "model" and "transport": shows the connection, control and content fields that
// apply to the current choice and enables the animation fields for the premium
// skin only.
bool apply_visibility_rules(obs_properties_t* props, obs_property_t* property, obs_data_t* settings);

}  // namespace tensimo
