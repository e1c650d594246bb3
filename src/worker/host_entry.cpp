/*
 * Writes a failed entry to the host's log as an error, with a null reason logged as empty text.
 */
#include "worker/host_entry.hpp"

#include <obs.h>

namespace tensimo {

void log_host_entry_failure(const char* entry, const char* reason) noexcept {
    blog(LOG_ERROR, "[tensimo] %s failed: %s; nothing of it was done", entry, reason ? reason : "");
}

}  // namespace tensimo
