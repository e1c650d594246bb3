#pragma once

#include <obs.h>

#include "types/settings.hpp"
#include "types/status.hpp"

namespace tensimo {

// The "Detect supply" button's work: probes the source's port through the line's
// shared connection, and when a supply answers asks the host to set the source's
// model, and for a RIDEN its line speed and slave. The message to hold on the status
// line says what was found or that nothing was.
Status detect_and_apply(obs_source_t* host, const SourceSettings& snapshot);

}  // namespace tensimo
