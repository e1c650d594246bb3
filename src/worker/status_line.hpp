#pragma once

#include <string>

#include "types/reading.hpp"
#include "types/settings.hpp"

namespace tensimo {

// The status line of a reading, translated into the settings' language: the
// reading's own status while it is held or not fresh, else where the data comes
// from and the output state.
std::string status_text(const SourceSettings& settings, const Reading& reading);

// The state of the source's connection that the reading shows, in the language,
// without the output's words: where the data comes from while readings arrive, else
// why they do not (a failure and the wait after it read the same).
std::string connection_state_text(const SourceSettings& settings, const Reading& reading,
                                  const std::string& language);

}  // namespace tensimo
