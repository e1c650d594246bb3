#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.hpp"
#include "platform/local_channel.hpp"
#include "platform/serial_port.hpp"
#include "platform/udp_socket.hpp"
#include "types/reading.hpp"
#include "types/supply_line.hpp"

namespace tensimo {

// Why a poll on the connection failed, and when.
struct PollFailure {
    std::string reason;
    Nanos at = 0;
};

struct SetpointCacheEntry {
    std::optional<double> set_voltage;
    std::optional<double> set_current;
    Nanos refreshed_at = 0;
};

// One shared connection to a supply or to the companion app. Every exchange
// happens with `lock` held; a poll holds it for its whole cycle. Failures are
// raised as std::runtime_error whose message is a translation key.
class Bus {
public:
    std::mutex lock;
    SerialPort com_handle;
    LocalChannel pipe_handle;
    UdpSocket udp_socket;
    std::string pipe_buffer;
    Ipv4Endpoint remote;
    SupplyLine line;
    Reading last_bridge_reading;  // stamped with the Bus's creation time
    std::int64_t last_sampled_at = 0;
    std::map<std::string, SetpointCacheEntry, std::less<>> setpoint_cache;
    Nanos reconnect_at = 0;
    std::map<int, Nanos> slave_backoff;
    // The last failure of the connection, and of each RIDEN slave paused on its own.
    PollFailure failure;
    std::map<int, PollFailure> slave_failure;

    Bus() = default;
    ~Bus() { close(); }
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // Opens the transport the line selects; what was opened before a failure stays open.
    void open(const SupplyLine& new_line);
    void close();
    bool is_open() const { return com_handle.is_open() || udp_socket.is_open() || pipe_handle.is_open(); }

    // Sends one command with its line feed and returns the raw reply.
    std::string transact(std::string_view command);
    // Sends one command with its line feed and reads nothing.
    void send(std::string_view command);
};

// Sources on one UDP Bus each reach their own device: points the Bus at the address of
// this line. False, and nothing changed, when the address is not an IPv4 address.
bool aim_at_device(Bus& bus, const SupplyLine& line);

// The model and where it is reached, with the Modbus slave of a RIDEN: for example
// KA3005P · COM3, or RD6006 · COM4 · ID 1. A port given by its path shows its file
// name only (ttyUSB0, usb-…-if00-port0), so no folder of the machine goes on stream.
std::string connection_text(const SupplyLine& line);

// The port's name without the folders of its path: COM3 stays COM3.
std::string port_short_name(const std::string& port);

// Where a Bus keeps the set-points it last read from the supply of this line.
std::string setpoint_cache_key(const SupplyLine& line);

// The Bus for the line's connection key; equal keys share one Bus while anybody holds it.
std::shared_ptr<Bus> acquire_bus(const SupplyLine& line);

// The number in a device's text reply; throws "Brak pomiaru" or "Nieprawidłowy pomiar".
double parse_number(std::string_view reply);

}  // namespace tensimo
