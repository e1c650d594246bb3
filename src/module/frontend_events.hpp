#pragma once

#include <obs-frontend-api.h>

namespace tensimo {

// Follows the host's frontend through its events, when the host has one (the
// frontend's library is looked up at run time: a host without one, such as the unit
// tests, has no recordings to follow and no obs-websocket to answer): the recording's
// start, pauses and stop, and the end of loading, when every module is loaded and
// obs-websocket can take the vendor requests.
void watch_frontend();
void stop_watching_frontend();
// What the frontend calls with each event (its second argument is unused).
void on_frontend_event(enum obs_frontend_event event, void*);

}  // namespace tensimo
