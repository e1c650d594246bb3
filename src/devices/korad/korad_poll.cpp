#include "devices/korad/korad_poll.hpp"

#include <stdexcept>

#include "devices/korad/korad_protocol.hpp"
#include "devices/pause.hpp"
#include "types/supply_models.hpp"

namespace tensimo {
namespace {

constexpr Nanos setpoint_refresh_period = 200'000'000;

double query_number(Bus& bus, const SupplyLine& s, KoradQuery query) {
    return parse_number(bus.transact(korad_query(s.model, query)));
}

// Set-points change rarely, so they are read at most every 200 ms; a failure only forgets them.
void refresh_setpoints(Bus& bus, const SupplyLine& s, SetpointCacheEntry& entry) {
    if (steady_now() - entry.refreshed_at < setpoint_refresh_period)
        return;
    entry = SetpointCacheEntry{std::nullopt, std::nullopt, steady_now()};
    try {
        pause_for(command_pause);
        if (const double volts = query_number(bus, s, KoradQuery::set_voltage); volts >= 0)
            entry.set_voltage = volts;
        pause_for(command_pause);
        if (const double amperes = query_number(bus, s, KoradQuery::set_current); amperes >= 0)
            entry.set_current = amperes;
    } catch (const std::exception&) {
        entry.set_voltage.reset();
        entry.set_current.reset();
    }
}

}  // namespace

OutputState korad_query_output(Bus& bus, const SupplyLine& s) {
    const std::string reply = bus.transact(korad_query(s.model, KoradQuery::output_state));
    return supply_model(s.model).family == SupplyFamily::kwr102 ? kwr102_output_state(parse_number(reply))
                                                                : ka_output_state(reply);
}

void korad_poll(Bus& bus, const SupplyLine& s, Reading& reading, const OutputCallback& on_output,
                const ReadingCallback& on_reading) {
    pause_for(command_pause);
    OutputState state;
    try {
        state = korad_query_output(bus, s);
    } catch (const std::exception&) {
        // An output state the supply did not tell is unknown; the measurements that
        // follow decide whether the line is still there.
    }
    reading.output_known = state.known;
    reading.output_on = state.on;
    if (on_output)
        on_output(state.known, state.on);
    reading.voltage = query_number(bus, s, KoradQuery::voltage);
    if (s.transport == Transport::udp)
        pause_for(command_pause);
    reading.current = query_number(bus, s, KoradQuery::current);
    reading.valid = true;
    reading.sampled_at = steady_now();
    reading.status = {StatusKind::connected, connection_text(s)};
    if (!s.read_setpoints)
        return;
    SetpointCacheEntry& entry = bus.setpoint_cache[setpoint_cache_key(s)];
    reading.set_voltage = entry.set_voltage;
    reading.set_current = entry.set_current;
    if (on_reading)
        on_reading(reading);
    refresh_setpoints(bus, s, entry);
    reading.set_voltage = entry.set_voltage;
    reading.set_current = entry.set_current;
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
        throw std::runtime_error("Nieprawidłowa odpowiedź sieciowa");
    result.port = static_cast<int>(port);
    return result;
}

NetworkAddress read_network_address(Bus& bus, const SupplyLine& s) {
    std::lock_guard guard(bus.lock);
    if (!supply_model(s.model).lan || s.transport != Transport::serial)
        throw std::runtime_error("Wybierz KWR102 i połączenie COM");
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
