/*
 * Fills a buffer from the system's preferred generator, in parts because each call takes a 32-bit
 * length.
 */
#include "platform/random.hpp"

#include <algorithm>
#include <climits>

#include <windows.h>

#include <bcrypt.h>

namespace tensimo {

bool secure_random(void* buffer, std::size_t size) {
    auto* bytes = static_cast<unsigned char*>(buffer);
    // A size of 0 succeeds without any call.
    while (size > 0) {
        const ULONG part = static_cast<ULONG>(std::min<std::size_t>(size, ULONG_MAX));
        if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, bytes, part, BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            return false;
        bytes += part;
        size -= part;
    }
    return true;
}

}  // namespace tensimo
