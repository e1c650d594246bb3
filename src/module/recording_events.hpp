#pragma once

namespace tensimo {

// Follows the host's recording through the frontend's events, when the host has a
// frontend (the frontend's library is looked up at run time: a host without one,
// such as the unit tests, has no recordings to follow).
void watch_recordings();
void stop_watching_recordings();

}  // namespace tensimo
