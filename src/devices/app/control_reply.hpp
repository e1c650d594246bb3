#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>

#include "platform/clock.hpp"

namespace tensimo {

inline constexpr Nanos control_reply_time_limit = 1'800'000'000;
inline constexpr Nanos control_reply_poll_pause = 10'000'000;
inline constexpr std::size_t control_reply_read_chunk = 2048;
inline constexpr std::size_t control_reply_limit = 4096;

// Collects the app's reply to one control request until a line feed, 4096 bytes,
// a channel failure or the time limit. The channel gives `bytes_waiting` and
// `read_waiting` as LocalChannel does; the clock gives `now` and `pause`. The
// module passes the real channel and clock; tests pass scripted ones, so the
// same reader runs against any sequence of arrivals without real waits.
template <typename Channel, typename Clock>
std::string collect_control_reply(Channel& channel, Clock& clock) {
    std::string reply;
    const Nanos deadline = clock.now() + control_reply_time_limit;
    while (clock.now() < deadline) {
        const std::optional<std::size_t> waiting = channel.bytes_waiting();
        if (!waiting)
            break;
        if (*waiting > 0) {
            char buffer[control_reply_read_chunk];
            const std::optional<std::size_t> got =
                channel.read_waiting(buffer, std::min(*waiting, control_reply_read_chunk));
            if (!got)
                break;
            reply.append(buffer, *got);
            if (reply.find('\n') != std::string::npos || reply.size() > control_reply_limit)
                break;
        }
        clock.pause(control_reply_poll_pause);
    }
    return reply;
}

// Returns when the collected reply confirms the request; throws app_toggle_not_confirmed
// when it is no answer at all, or the app's own message when the app refused.
void accept_control_reply(const std::string& reply);

}  // namespace tensimo
