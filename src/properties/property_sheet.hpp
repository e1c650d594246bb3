#pragma once

#include <string>

#include <obs.h>

namespace tensimo {

class Source;

// Host callback: the property sheet of a source (data may be null), translated
// into the source's language.
obs_properties_t* get_properties(void* data);

// The "preset_info" text: the six quick presets, then the source's note about them.
std::string preset_info_text(Source* source);

}  // namespace tensimo
