/*
 * Starts Winsock 2.2 and releases it; each successful start needs one matching stop.
 */
#include "platform/sockets.hpp"

#include <winsock2.h>

namespace tensimo {

bool start_sockets() {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

void stop_sockets() { (void)WSACleanup(); }

}  // namespace tensimo
