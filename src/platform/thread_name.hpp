#pragma once

namespace tensimo {

// Names the calling thread as process viewers and profilers show it (top -H,
// htop, perf; debuggers on Windows). Longer names are cut to what the system
// keeps (15 bytes on Linux); failures are ignored, as a name is only a label.
void name_current_thread(const char* name);

}  // namespace tensimo
