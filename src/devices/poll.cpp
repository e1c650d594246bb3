#include "devices/poll.hpp"

#include <stdexcept>

#include "devices/app/bridge.hpp"
#include "devices/identity_read.hpp"
#include "devices/korad/korad_poll.hpp"
#include "devices/riden/riden_poll.hpp"
#include "types/supply_models.hpp"
#include "types/messages.hpp"

namespace tensimo {
namespace {

constexpr Nanos reconnect_pause = 1'000'000'000;
constexpr Nanos slave_pause = 2'000'000'000;

bool speaks_modbus(const SupplyLine& s) { return s.model_row().family == SupplyFamily::riden; }

void open_if_closed(Bus& bus, const SupplyLine& s) {
    if (!bus.is_open())
        bus.open(s);
    // Sources sharing one UDP Bus each reach their own device.
    if (bus.udp_socket.is_open() && !aim_at_device(bus, s))
        throw std::runtime_error(messages::invalid_ipv4);
}

// Ends a cycle between two exchanges once its source is stopping. Not a
// std::exception, so that no handler of a device failure takes it for one.
struct CycleStopped {};

bool stopping(const std::atomic<bool>* stop) { return stop && stop->load(); }

}  // namespace

Reading poll(Bus& bus, const SupplyLine& s, const OutputCallback& on_output,
             const ReadingCallback& on_reading, const BetweenExchanges& between_exchanges,
             const std::atomic<bool>* stop) {
    Reading reading;
    const std::unique_lock line = take_line(bus, [stop] { return stopping(stop); });
    if (!line.owns_lock() || stopping(stop))
        return reading;
    const bool riden = speaks_modbus(s);
    if (steady_now() < bus.reconnect_at || (riden && steady_now() < bus.slave_backoff[s.slave])) {
        reading.status = {StatusKind::reconnect_wait};
        return reading;
    }
    try {
        open_if_closed(bus, s);
        if (s.mode == SourceMode::bridge)
            return poll_bridge(bus);
        reading.identity = identity_once(bus, s);
        // A RIDEN cycle is one Modbus read and an app cycle one look at its pipe, so
        // only the text protocol has exchanges to let a control command in between.
        if (riden) {
            riden_poll(bus, s, reading);
        } else {
            const BetweenExchanges quiet_line = [&] {
                if (stopping(stop))
                    throw CycleStopped{};
                return between_exchanges && between_exchanges();
            };
            korad_poll(bus, s, reading, on_output, on_reading, stop ? quiet_line : between_exchanges);
        }
        reading.status = {StatusKind::connected, connection_text(s)};
    } catch (const CycleStopped&) {
        return Reading{};
    } catch (const std::exception& failure) {
        reading.valid = false;
        reading.status = {StatusKind::failure, failure.what()};
        // One dead RIDEN slave must not take the port away from the others on the same line.
        if (riden && bus.com_handle.is_open() && bus.com_handle.healthy()) {
            bus.slave_backoff[s.slave] = steady_now() + slave_pause;
            bus.slave_failure[s.slave] = {failure.what(), steady_now()};
        } else {
            bus.close();
            bus.reconnect_at = steady_now() + reconnect_pause;
            bus.failure = {failure.what(), steady_now()};
        }
    }
    return reading;
}

std::optional<Status> recent_failure(Bus& bus, const SupplyLine& s, const std::atomic<bool>* stop) {
    const std::unique_lock line = take_line(bus, [stop] { return stopping(stop); });
    if (!line.owns_lock())
        return std::nullopt;
    const Nanos now = steady_now();
    const bool line_waits = now < bus.reconnect_at;
    if (!line_waits && !(speaks_modbus(s) && now < bus.slave_backoff[s.slave]))
        return std::nullopt;
    const PollFailure& failure = line_waits ? bus.failure : bus.slave_failure[s.slave];
    if (failure.reason.empty())
        return std::nullopt;
    return Status{StatusKind::reconnect_wait, failure.reason};
}

}  // namespace tensimo
