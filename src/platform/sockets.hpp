#pragma once

namespace tensimo {

// Process-wide socket library start and stop (nothing to do on POSIX systems).
bool start_sockets();
void stop_sockets();

}  // namespace tensimo
