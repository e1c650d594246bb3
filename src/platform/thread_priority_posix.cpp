#include "platform/thread_priority.hpp"

#include <algorithm>
#include <cerrno>

#include <sys/resource.h>
#include <unistd.h>

namespace tensimo {

void lower_current_thread_priority() {
    // On Linux a thread id addresses one thread for PRIO_PROCESS. Two nice steps
    // below whatever the host runs at; never above it.
    const auto thread = static_cast<id_t>(gettid());
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, thread);
    if (current == -1 && errno != 0)
        return;
    (void)setpriority(PRIO_PROCESS, thread, std::min(current + 2, 19));
}

}  // namespace tensimo
