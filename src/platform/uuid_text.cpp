/*
 * Formats 16 bytes as hyphenated hex and draws fresh ones from secure_random, throwing rather than
 * formatting a buffer that was not filled.
 */
#include "platform/uuid_text.hpp"

#include <cstdio>
#include <stdexcept>

#include "platform/random.hpp"
#include "types/messages.hpp"

namespace tensimo {

std::string uuid_text(const std::array<unsigned char, 16>& b) {
    // 32 hex digits, 4 hyphens and the closing NUL make 37.
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    return text;
}

std::string random_uuid_text() {
    std::array<unsigned char, 16> bytes;
    if (!secure_random(bytes.data(), bytes.size()))
        throw std::runtime_error(messages::command_id_failed);
    return uuid_text(bytes);
}

}  // namespace tensimo
