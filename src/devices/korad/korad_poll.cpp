// A KORAD cycle is several exchanges under the Bus's lock. Between two of them, and
// all through a spacing pause after a reply, the line is quiet, and a waiting
// control command may go out there (never inside an exchange). The cycle then
// starts over, so a Reading never mixes values read before and after a command,
// and only a complete refresh replaces cached set-points.
#include "devices/korad/korad_poll.hpp"

#include <algorithm>
#include <stdexcept>

#include "devices/korad/korad_protocol.hpp"
#include "devices/pause.hpp"
#include "types/supply_models.hpp"
#include "types/messages.hpp"

namespace tensimo {
namespace {

constexpr Nanos setpoint_refresh_period = 200'000'000;
// Often enough that a press waits far less than any exchange; rarely enough that
// eight supplies pausing at once cost next to nothing.
constexpr Nanos look_again_every = 5'000'000;

double query_number(Bus& bus, const SupplyLine& s, KoradQuery query) {
    return parse_number(bus.transact(korad_query(s.model_row(), query)));
}

// Lets a waiting control command onto the quiet line; true when it went out.
bool let_in(const BetweenExchanges& between_exchanges) { return between_exchanges && between_exchanges(); }

// A spacing pause that follows a complete reply, so the line is quiet all through
// it: a control command waiting meanwhile goes out at once instead of after it.
// True when one did.
bool pause_or_let_in(const BetweenExchanges& between_exchanges) {
    if (!between_exchanges) {
        pause_for(command_pause);
        return false;
    }
    const Nanos until = steady_now() + command_pause;
    for (Nanos now = steady_now(); now < until; now = steady_now()) {
        if (between_exchanges())
            return true;
        pause_for(std::min(until - now, look_again_every));
    }
    return between_exchanges();
}

// Set-points change rarely, so they are read at most every 200 ms; a failure only
// forgets them. They are read into a copy, so a control command let in halfway
// (false then) leaves the entry as it was and the next attempt reads both again;
// the entry is looked up afresh by the caller, because a preset replaces it.
bool refresh_setpoints(Bus& bus, const SupplyLine& s, SetpointCacheEntry& entry,
                       const BetweenExchanges& between_exchanges) {
    if (steady_now() - entry.refreshed_at < setpoint_refresh_period)
        return true;
    SetpointCacheEntry fresh{std::nullopt, std::nullopt, steady_now()};
    const auto read_into = [&](KoradQuery query, std::optional<double>& into) {
        if (const double value = query_number(bus, s, query); value >= 0)
            into = value;
    };
    if (pause_or_let_in(between_exchanges))
        return false;
    try {
        read_into(KoradQuery::set_voltage, fresh.set_voltage);
    } catch (const std::exception&) {
        entry = SetpointCacheEntry{std::nullopt, std::nullopt, fresh.refreshed_at};
        return true;
    }
    if (pause_or_let_in(between_exchanges))
        return false;
    try {
        read_into(KoradQuery::set_current, fresh.set_current);
    } catch (const std::exception&) {
        fresh.set_voltage.reset();
    }
    entry = fresh;
    return true;
}

// One attempt at the cycle; false when a control command went out between two of
// its exchanges, so that what it read may no longer be true.
bool korad_cycle(Bus& bus, const SupplyLine& s, Reading& reading, const OutputCallback& on_output,
                 const ReadingCallback& on_reading, const BetweenExchanges& between_exchanges) {
    if (pause_or_let_in(between_exchanges))
        return false;
    KaStatus status;
    try {
        status = korad_query_status(bus, s);
    } catch (const std::exception&) {
        // An output state the supply did not tell is unknown; the measurements that
        // follow decide whether the line is still there.
    }
    const OutputState state = status.output;
    reading.panel.regulation = status.regulation;
    reading.panel.protection = s.model_row().family == SupplyFamily::kwr102
                                   ? Protection::not_reported
                                   : observe_ka_status(bus.trip_watch[setpoint_cache_key(s)], status);
    reading.output_known = state.known;
    reading.output_on = state.on;
    if (on_output)
        on_output(state.known, state.on);
    if (let_in(between_exchanges))
        return false;
    reading.voltage = query_number(bus, s, KoradQuery::voltage);
    // Over LAN the two measurement queries keep their spacing, a command let in too.
    if (s.transport == Transport::udp)
        pause_for(command_pause);
    if (let_in(between_exchanges))
        return false;
    reading.current = query_number(bus, s, KoradQuery::current);
    reading.valid = true;
    reading.sampled_at = steady_now();
    reading.status = {StatusKind::connected, connection_text(s)};
    if (!s.read_setpoints)
        return true;
    const std::string key = setpoint_cache_key(s);
    reading.set_voltage = bus.setpoint_cache[key].set_voltage;
    reading.set_current = bus.setpoint_cache[key].set_current;
    if (on_reading)
        on_reading(reading);
    if (!refresh_setpoints(bus, s, bus.setpoint_cache[key], between_exchanges))
        return false;
    reading.set_voltage = bus.setpoint_cache[key].set_voltage;
    reading.set_current = bus.setpoint_cache[key].set_current;
    return true;
}

}  // namespace

KaStatus korad_query_status(Bus& bus, const SupplyLine& s) {
    const std::string reply = bus.transact(korad_query(s.model_row(), KoradQuery::output_state));
    if (s.model_row().family == SupplyFamily::kwr102)
        return KaStatus{kwr102_output_state(parse_number(reply))};
    return decode_ka_status(s.model_row(), reply);
}

OutputState korad_query_output(Bus& bus, const SupplyLine& s) { return korad_query_status(bus, s).output; }

void korad_poll(Bus& bus, const SupplyLine& s, Reading& reading, const OutputCallback& on_output,
                const ReadingCallback& on_reading, const BetweenExchanges& between_exchanges) {
    while (!korad_cycle(bus, s, reading, on_output, on_reading, between_exchanges)) {
        std::optional<SupplyIdentity> identity = std::move(reading.identity);
        reading = Reading{};
        reading.identity = std::move(identity);
    }
}

NetworkAddress decode_network_address(std::string_view address_reply, std::string_view port_reply) {
    const double port = parse_number(port_reply);
    const std::size_t first = address_reply.find_first_not_of(" \r\n");
    const std::size_t last = address_reply.find_last_not_of(" \r\n");
    NetworkAddress result;
    if (first != std::string_view::npos)
        result.ip = address_reply.substr(first, last - first + 1);
    // Checked before truncation so that a huge number cannot overflow the conversion.
    if (!parse_ipv4(result.ip) || !(port >= 1 && port < 65536))
        throw std::runtime_error(messages::invalid_network_response);
    result.port = static_cast<int>(port);
    return result;
}

NetworkAddress read_network_address(Bus& bus, const SupplyLine& s, const std::function<bool()>& give_up) {
    const std::unique_lock line = take_line(bus, give_up);
    if (!line.owns_lock())
        throw std::runtime_error("Brak odpowiedzi zasilacza");
    if (!s.model_row().lan || s.transport != Transport::serial)
        throw std::runtime_error(messages::address_read_needs_kwr102_com);
    try {
        if (!bus.com_handle.is_open())
            bus.open(s);
        const std::string address_reply = bus.transact(network_address_query);
        return decode_network_address(address_reply, bus.transact(network_port_query));
    } catch (...) {
        bus.close();
        throw;
    }
}

}  // namespace tensimo
