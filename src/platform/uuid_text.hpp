#pragma once

#include <array>
#include <string>

namespace tensimo {

// 16 bytes as lower-case hex in groups of 8-4-4-4-12, bytes in order.
std::string uuid_text(const std::array<unsigned char, 16>& bytes);

// 16 fresh bytes from the system's secure generator, as uuid_text; throws
// "Nie można utworzyć identyfikatora polecenia" when the generator fails.
std::string random_uuid_text();

}  // namespace tensimo
