#include "devices/app/bridge.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

#include "devices/app/bridge_message.hpp"
#include "platform/clock.hpp"
#include "types/messages.hpp"

namespace tensimo {

namespace {

constexpr std::size_t read_chunk = 16384;
constexpr std::size_t max_unconsumed = 65536;
// Older samples are stale whatever their exact age; capping keeps the time arithmetic in range.
constexpr std::int64_t max_age_ms = 24LL * 3600 * 1000;

// One non-blocking read of what is waiting, appended to pipe_buffer.
void read_waiting_bytes(Bus& bus) {
    const auto waiting = bus.pipe_handle.bytes_waiting();
    if (!waiting)
        throw std::runtime_error(messages::app_disconnected);
    if (*waiting == 0)
        return;
    std::string& buffer = bus.pipe_buffer;
    const std::size_t kept = buffer.size();
    buffer.resize(kept + std::min(*waiting, read_chunk));
    const auto got = bus.pipe_handle.read_waiting(buffer.data() + kept, buffer.size() - kept);
    buffer.resize(kept + got.value_or(0));
    if (!got)
        throw std::runtime_error(messages::app_disconnected);
}

// Removes every complete line from pipe_buffer and returns the last one, or
// nothing when no line is complete.
std::optional<std::string> take_last_line(std::string& buffer) {
    const auto end = buffer.rfind('\n');
    if (end == std::string::npos)
        return std::nullopt;
    const auto previous = end == 0 ? std::string::npos : buffer.rfind('\n', end - 1);
    const std::size_t begin = previous == std::string::npos ? 0 : previous + 1;
    std::string line = buffer.substr(begin, end - begin);
    buffer.erase(0, end + 1);
    return line;
}

}  // namespace

void open_bridge_pipe(Bus& bus) {
    const std::string name = bridge_pipe_name();
    // Bytes of an earlier connection would glue onto the first line of this one.
    bus.pipe_buffer.clear();
    if (!bus.pipe_handle.connect(name))
        throw std::runtime_error(messages::app_not_serving);
}

Reading poll_bridge(Bus& bus) {
    read_waiting_bytes(bus);
    if (bus.pipe_buffer.size() > max_unconsumed) {
        bus.pipe_buffer.clear();
        throw std::runtime_error(invalid_app_data);
    }

    const auto line = take_last_line(bus.pipe_buffer);
    if (!line) {
        Reading r = bus.last_bridge_reading;
        if (steady_now() - r.sampled_at > stale_after) {
            r.valid = false;
            r.status = {StatusKind::no_fresh_app_data};
        }
        return r;
    }

    BridgeMessage message = decode_bridge_message(*line, wall_clock_ms());
    Reading& r = message.reading;
    if (message.sampled_at_ms == bus.last_sampled_at)
        r.sampled_at = bus.last_bridge_reading.sampled_at;
    else
        r.sampled_at = steady_now() - ms_to_ns(std::clamp<std::int64_t>(message.age_ms, 0, max_age_ms));
    bus.last_sampled_at = message.sampled_at_ms;
    bus.last_bridge_reading = r;
    return r;
}

}  // namespace tensimo
