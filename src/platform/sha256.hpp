#pragma once

#include <array>
#include <string_view>

namespace tensimo {

using Sha256Digest = std::array<unsigned char, 32>;

// SHA-256 of the bytes; throws "SHA256" when the hashing library fails.
Sha256Digest sha256(std::string_view bytes);

}  // namespace tensimo
