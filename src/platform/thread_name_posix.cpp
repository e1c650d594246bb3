/*
 * Sets the calling thread's name from a zero-terminated copy cut to 15 bytes.
 */
#include "platform/thread_name.hpp"

#include <pthread.h>

#include <cstring>

namespace tensimo {

void name_current_thread(const char* name) {
    char kept[16] = {};
    std::strncpy(kept, name, sizeof kept - 1);
    (void)pthread_setname_np(pthread_self(), kept);
}

}  // namespace tensimo
