#pragma once

#include <obs-frontend-api.h>
#include <obs.h>

#include <string>

#include "types/time.hpp"

namespace tensimo {

// Follows the host's frontend through its events, when the host has one (the
// frontend's library is looked up at run time: a host without one, such as the unit
// tests, has no recordings to follow and no obs-websocket to answer): the recording's
// start, pauses and stop, and the end of loading, when every module is loaded and
// obs-websocket can take the vendor requests.
void watch_frontend();
void stop_watching_frontend();
// A recording has started into `path` (empty: unknown): readings files beside it,
// and new ones for each file the output moves on to, as its `signals` announce
// (automatic file splitting), until `stop_watching_recording`.
void follow_recording(signal_handler_t* signals, const std::string& path, Nanos started_at);
void stop_watching_recording();
// What the frontend calls with each event (its second argument is unused).
void on_frontend_event(enum obs_frontend_event event, void*);

}  // namespace tensimo
