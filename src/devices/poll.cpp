#include "devices/poll.hpp"

#include <stdexcept>

#include "devices/app/bridge.hpp"
#include "devices/korad/korad_protocol.hpp"
#include "devices/pause.hpp"
#include "devices/riden/modbus.hpp"
#include "types/supply_models.hpp"

namespace tensimo {
namespace {

constexpr Nanos reconnect_pause = 1'000'000'000;
constexpr Nanos slave_pause = 2'000'000'000;
constexpr Nanos setpoint_refresh_period = 200'000'000;
constexpr Nanos failure_shown_for = 500'000'000;

bool speaks_modbus(const SupplyLine& s) { return supply_model(s.model).family == SupplyFamily::riden; }

OutputState query_output_state(Bus& bus, const SupplyLine& s) {
    try {
        const std::string reply = bus.transact(korad_query(s.model, KoradQuery::output_state));
        return supply_model(s.model).family == SupplyFamily::kwr102 ? kwr102_output_state(parse_number(reply))
                                                                    : ka_output_state(reply);
    } catch (const std::exception&) {
        return {};
    }
}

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

void poll_korad(Bus& bus, const SupplyLine& s, Reading& reading, const OutputCallback& on_output,
                const ReadingCallback& on_reading) {
    pause_for(command_pause);
    const OutputState state = query_output_state(bus, s);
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
    reading.status = connection_text(s);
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

void poll_riden(Bus& bus, const SupplyLine& s, Reading& reading) {
    const ModbusFrame reply =
        read_holding_registers(bus, s.slave, riden_poll_first_register(s), riden_poll_register_count(s));
    if (!decode_riden_block(s, reply, reading))
        throw std::runtime_error("Brak poprawnej odpowiedzi RIDEN — sprawdź adres Modbus i model");
}

void open_if_closed(Bus& bus, const SupplyLine& s) {
    if (!bus.is_open())
        bus.open(s);
    // Sources sharing one UDP Bus each reach their own device.
    if (bus.udp_socket.is_open() && !aim_at_device(bus, s))
        throw std::runtime_error("Nieprawidłowy adres IPv4");
}

}  // namespace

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

std::string connection_text(const SupplyLine& s) {
    std::string text = s.model + " · " + (s.transport == Transport::udp ? s.ip : s.com);
    if (speaks_modbus(s))
        text += " · ID " + std::to_string(s.slave);
    return text;
}

Reading poll(Bus& bus, const SupplyLine& s, const OutputCallback& on_output,
             const ReadingCallback& on_reading) {
    std::lock_guard guard(bus.lock);
    Reading reading;
    const bool riden = speaks_modbus(s);
    if (steady_now() < bus.reconnect_at || (riden && steady_now() < bus.slave_backoff[s.slave])) {
        reading.status = reconnect_wait_status;
        return reading;
    }
    try {
        open_if_closed(bus, s);
        if (s.mode == SourceMode::bridge)
            return poll_bridge(bus);
        if (riden)
            poll_riden(bus, s, reading);
        else
            poll_korad(bus, s, reading, on_output, on_reading);
        reading.status = connection_text(s);
    } catch (const std::exception& failure) {
        reading.valid = false;
        reading.status = failure.what();
        // One dead RIDEN slave must not take the port away from the others on the same line.
        if (riden && bus.com_handle.is_open() && bus.com_handle.healthy()) {
            bus.slave_backoff[s.slave] = steady_now() + slave_pause;
            bus.slave_failure[s.slave] = {reading.status, steady_now()};
        } else {
            bus.close();
            bus.reconnect_at = steady_now() + reconnect_pause;
            bus.failure = {reading.status, steady_now()};
        }
    }
    return reading;
}

std::optional<std::string> recent_failure(Bus& bus, const SupplyLine& s) {
    std::lock_guard guard(bus.lock);
    const Nanos now = steady_now();
    const bool line_waits = now < bus.reconnect_at;
    if (!line_waits && !(speaks_modbus(s) && now < bus.slave_backoff[s.slave]))
        return std::nullopt;
    const PollFailure& failure = line_waits ? bus.failure : bus.slave_failure[s.slave];
    if (failure.reason.empty() || now - failure.at >= failure_shown_for)
        return std::nullopt;
    return failure.reason;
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
