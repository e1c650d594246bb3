#pragma once

namespace tensimo {

// Lowers the calling thread's scheduling priority a little below the process's
// normal threads. Failures are ignored: the thread simply keeps its priority.
void lower_current_thread_priority();

}  // namespace tensimo
