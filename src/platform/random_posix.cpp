/*
 * Fills a buffer from getrandom, looping because one call may return fewer bytes than asked for.
 */
#include "platform/random.hpp"

#include <cerrno>
#include <sys/random.h>

namespace tensimo {

bool secure_random(void* buffer, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = getrandom(bytes + filled, size - filled, 0);
        if (got < 0) {
            // A signal interrupted the call before it delivered anything, so it is simply
            // repeated.
            if (errno == EINTR)
                continue;
            return false;
        }
        filled += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace tensimo
