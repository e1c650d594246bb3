#pragma once

#include <string>

#include "source/settings.hpp"
#include "worker/reading.hpp"

namespace tensimo {

class Source;

// The status line of a reading, translated into the settings' language.
std::string status_text(const SourceSettings& settings, const Reading& reading);

// "#RRGGBB" of a host colour 0xAABBGGRR (alpha dropped).
std::string color_code(std::uint32_t host_color);

// Stores a reading and history in the source and its shared view; wakes the
// render thread when anything visible changed.
void publish(Source& source, const Reading& reading, const History& history);

}  // namespace tensimo
