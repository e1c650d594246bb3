#pragma once

#include <obs.h>

namespace tensimo {

// Host callback: the property sheet of a source (data may be null).
obs_properties_t* get_properties(void* data);

}  // namespace tensimo
