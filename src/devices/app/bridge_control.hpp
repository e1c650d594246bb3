#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tensimo {

// Hands one START/STOP (preset -1) or quick preset request to the companion app
// over its control channel and waits up to 1.8 s for its answer. Returns when the
// app confirms; throws a message key (or the app's own message) otherwise.
void send_bridge_control(const std::string& control_session, bool output_was_on, int preset,
                         const std::function<bool()>& still_current);

// The request line (JSON and a line feed) for the given request identifier and time.
std::string bridge_control_request(const std::string& request_id, std::int64_t requested_at_ms,
                                   const std::string& control_session, bool output_was_on, int preset);

}  // namespace tensimo
