/*
 * Satisfies the socket start and stop calls without doing any work.
 */
#include "platform/sockets.hpp"

namespace tensimo {

bool start_sockets() { return true; }
void stop_sockets() {}

}  // namespace tensimo
