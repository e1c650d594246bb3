#pragma once

namespace tensimo {

// Names the calling thread as process viewers and profilers show it (top -H,
// htop, perf). Longer names are cut to the 15 bytes the system keeps; failures
// are ignored, as a name is only a label.
void name_current_thread(const char* name);

}  // namespace tensimo
