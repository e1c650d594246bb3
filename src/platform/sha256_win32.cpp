/*
 * Hashes in one call to Windows CNG, opening the SHA-256 provider anew for each digest.
 */
#include "platform/sha256.hpp"

#include <climits>
#include <stdexcept>

#include <windows.h>

#include <bcrypt.h>
#include "types/messages.hpp"

namespace tensimo {

Sha256Digest sha256(std::string_view bytes) {
    Sha256Digest digest{};
    // The length is passed as a 32-bit ULONG; larger input throws, since the cast below would cut
    // its size.
    if (bytes.size() > ULONG_MAX)
        throw std::runtime_error(messages::sha256_failed);
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
        throw std::runtime_error(messages::sha256_failed);
    // The API takes a non-const input pointer but only reads it.
    auto* input = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
    const NTSTATUS status = BCryptHash(algorithm, nullptr, 0, input, static_cast<ULONG>(bytes.size()),
                                       digest.data(), static_cast<ULONG>(digest.size()));
    (void)BCryptCloseAlgorithmProvider(algorithm, 0);
    // Checked only after the provider is closed, so throwing here does not leak its handle.
    if (!BCRYPT_SUCCESS(status))
        throw std::runtime_error(messages::sha256_failed);
    return digest;
}

}  // namespace tensimo
