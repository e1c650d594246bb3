#pragma once

#include <string>

#include "types/reading.hpp"
#include "types/settings.hpp"

namespace tensimo {

// The words for the supply's output on the status line (message keys). With
// `graph_wording`, an unknown state also says that the graph waits.
const char* output_state_text(bool known, bool on, bool graph_wording);

// " · " and the output words, as the worker appends them to a reading's status.
std::string output_state_suffix(bool known, bool on, bool graph_wording);

// The status line of a reading, translated into the settings' language: the
// reading's own status while it is held or not fresh, else where the data comes
// from and the output state.
std::string status_text(const SourceSettings& settings, const Reading& reading);

}  // namespace tensimo
