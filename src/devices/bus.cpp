#include "devices/bus.hpp"

#include <chrono>
#include <stdexcept>

#include "devices/app/bridge.hpp"
#include "devices/bus_key.hpp"
#include "devices/pause.hpp"
#include "types/supply_models.hpp"
#include "types/messages.hpp"

namespace tensimo {
namespace {

// A freshly opened port may still deliver what the device sent before; it gets time to settle.
constexpr Nanos serial_settle_time = 300'000'000;

// How often a thread waiting for a line looks whether it still wants it.
constexpr Nanos give_up_checked_every = 10'000'000;

std::mutex registry_mutex;
// Weak pointers let a Bus die with its last user. The expired entry stays under its key and is
// refilled on the next request.
std::map<std::string, std::weak_ptr<Bus>, std::less<>> registry;

[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

void open_udp(Bus& bus, const SupplyLine& s) {
    if (!s.model_row().lan)
        fail(messages::lan_kwr102_only);
    const std::optional<std::uint32_t> address = parse_ipv4(s.ip);
    if (!address)
        fail(messages::invalid_ipv4);
    bus.remote = Ipv4Endpoint{*address, port_to_network(s.port)};
    switch (bus.udp_socket.open(s.port)) {
        case UdpOpenResult::ok:
            return;
        case UdpOpenResult::socket_failed:
            fail(messages::udp_open_failed);
        case UdpOpenResult::bind_failed:
            fail(messages::udp_port_busy);
    }
}

void open_serial(Bus& bus, const SupplyLine& s) {
    const SerialLineSettings line{line_speed(s), s.model_row().assert_dtr_rts};
    switch (bus.com_handle.open(s.com, line)) {
        case SerialOpenResult::ok:
            break;
        case SerialOpenResult::bad_name:
            fail(messages::choose_com_port);
        case SerialOpenResult::unavailable:
            fail(messages::com_busy);
        case SerialOpenResult::configure_failed:
            // A port left open without its line settings would be used as it is
            // by the next poll; closed, the next cycle opens and configures it again.
            bus.com_handle.close();
            fail(messages::com_setup_failed);
    }
    bus.com_handle.discard_all();
    pause_for(serial_settle_time);
}

}  // namespace

// The line is stored first and stays set even if opening throws. Mode is tested before transport,
// so a bridge line ignores its transport setting.
void Bus::open(const SupplyLine& new_line) {
    line = new_line;
    if (line.mode == SourceMode::bridge)
        open_bridge_pipe(*this);
    else if (line.transport == Transport::udp)
        open_udp(*this, line);
    else
        open_serial(*this, line);
}

void Bus::close() {
    com_handle.close();
    pipe_handle.close();
    udp_socket.close();
    pipe_buffer.clear();
    identities.clear();
}

std::unique_lock<std::timed_mutex> take_line(Bus& bus, const std::function<bool()>& give_up) {
    std::unique_lock line(bus.lock, std::defer_lock);
    // Each wait ends at a time of the system clock: the waits on the steady clock go
    // through a call that ThreadSanitizer does not see, and it would then take every
    // exchange on a shared line for a race. A step of the system clock at worst makes
    // one wait last until the line is free, as a plain lock would.
    while (!line.try_lock_until(std::chrono::system_clock::now() +
                                std::chrono::nanoseconds(give_up_checked_every)))
        if (give_up && give_up())
            break;
    return line;
}

bool aim_at_device(Bus& bus, const SupplyLine& s) {
    const std::optional<std::uint32_t> address = parse_ipv4(s.ip);
    if (!address)
        return false;
    // Just the address changes; the port stays as open_udp set it.
    bus.remote.address = *address;
    return true;
}

std::string port_short_name(const std::string& port) {
    const std::size_t folder_end = port.find_last_of("/\\");
    return folder_end == std::string::npos ? port : port.substr(folder_end + 1);
}

std::string connection_text(const SupplyLine& s) {
    std::string text = s.model() + " · " + (s.transport == Transport::udp ? s.ip : port_short_name(s.com));
    if (s.model_row().family == SupplyFamily::riden)
        text += " · ID " + std::to_string(s.slave);
    return text;
}

std::string setpoint_cache_key(const SupplyLine& s) { return s.model() + ":" + s.ip; }

std::shared_ptr<Bus> acquire_bus(const SupplyLine& line) {
    const std::string key = bus_key(line);
    // Held from lookup to storing; otherwise two callers with the same key could each create a
    // Bus.
    std::lock_guard guard(registry_mutex);
    // A new key gets an empty weak pointer here. Locking that or an expired one gives null, so
    // both cases go on to create a Bus.
    std::weak_ptr<Bus>& entry = registry[key];
    if (std::shared_ptr<Bus> live = entry.lock())
        return live;
    auto bus = std::make_shared<Bus>();
    bus->line = line;
    entry = bus;
    return bus;
}

}  // namespace tensimo
