#include "platform/thread_priority.hpp"

#include <windows.h>

namespace tensimo {

void lower_current_thread_priority() {
    // One step below normal; a thread the host already runs lower keeps its priority.
    const HANDLE thread = GetCurrentThread();
    const int current = GetThreadPriority(thread);
    if (current == THREAD_PRIORITY_ERROR_RETURN || current <= THREAD_PRIORITY_BELOW_NORMAL)
        return;
    (void)SetThreadPriority(thread, THREAD_PRIORITY_BELOW_NORMAL);
}

}  // namespace tensimo
