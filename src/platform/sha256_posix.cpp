/*
 * Hashes in one OpenSSL call; a failed call or a length other than 32 bytes throws, so no partial
 * digest is returned.
 */
#include "platform/sha256.hpp"

#include <openssl/evp.h>

#include <stdexcept>
#include "types/messages.hpp"

namespace tensimo {

Sha256Digest sha256(std::string_view bytes) {
    Sha256Digest digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length != digest.size())
        throw std::runtime_error(messages::sha256_failed);
    return digest;
}

}  // namespace tensimo
