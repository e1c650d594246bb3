#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tensimo {

// An IPv4 address and port, both in network byte order as they travel.
struct Ipv4Endpoint {
    std::uint32_t address = 0;
    std::uint16_t port = 0;

    bool operator==(const Ipv4Endpoint&) const = default;
};

// Dotted-quad text to an address in network byte order; nullopt for anything else.
std::optional<std::uint32_t> parse_ipv4(const std::string& text);
std::uint16_t port_to_network(int port);

enum class UdpOpenResult { ok, socket_failed, bind_failed };
enum class UdpReceiveResult { datagram, failed };

// A UDP socket bound exclusively to one local port. Move-only; closes itself.
class UdpSocket {
public:
    UdpSocket() = default;
    ~UdpSocket() { close(); }
    UdpSocket(UdpSocket&& other) noexcept : handle_(other.handle_) { other.handle_ = -1; }
    UdpSocket& operator=(UdpSocket&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = other.handle_;
            other.handle_ = -1;
        }
        return *this;
    }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Binds to every local address on the port, with a 400 ms receive time-out.
    // After a failed bind the socket stays open.
    UdpOpenResult open(int local_port);
    bool is_open() const { return handle_ != -1; }
    void close();

    // Reads and drops every datagram already queued.
    void drain();
    // Returns the number of bytes sent, or -1.
    long send_to(const Ipv4Endpoint& to, const void* data, std::size_t size);
    // Waits at most the receive time-out. A datagram longer than the buffer fails.
    UdpReceiveResult receive_from(void* buffer, std::size_t capacity, std::size_t& size, Ipv4Endpoint& from);

private:
    std::intptr_t handle_ = -1;  // a file descriptor, or a SOCKET on Windows
};

}  // namespace tensimo
