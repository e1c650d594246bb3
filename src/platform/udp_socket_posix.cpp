/*
 * Implements the UDP socket and its address helpers on POSIX sockets. open() replaces an earlier
 * descriptor, binds the port and sets the time-out that later bounds the wait in receive_from.
 * Addresses and ports stay in network byte order, so send_to and receive_from copy them between
 * Ipv4Endpoint and sockaddr_in unchanged. A handle of -1 means closed, and close() restores it.
 */
#include "platform/udp_socket.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace tensimo {
namespace {

// The handle kept by the class is a file descriptor here.
int descriptor(std::intptr_t handle) { return static_cast<int>(handle); }

}  // namespace

std::optional<std::uint32_t> parse_ipv4(const std::string& text) {
    in_addr address{};
    // The C text ends at a NUL; what follows it must not ride along unchecked.
    if (text.find('\0') != std::string::npos || ::inet_pton(AF_INET, text.c_str(), &address) != 1)
        return std::nullopt;
    return address.s_addr;
}

// The cast keeps the low 16 bits, so the port has to lie in 0 to 65535. Port 5025 is 0x13A1 and
// travels as the bytes 13 A1.
std::uint16_t port_to_network(int port) { return htons(static_cast<std::uint16_t>(port)); }

UdpOpenResult UdpSocket::open(int local_port) {
    close();
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd == -1)
        return UdpOpenResult::socket_failed;
    // Stored before bind, so that after a failed bind close() or the destructor still releases the
    // descriptor.
    handle_ = fd;
    // Without SO_REUSEADDR a second bind to the same port fails, as an exclusive bind should.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = port_to_network(local_port);
    if (::bind(descriptor(handle_), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return UdpOpenResult::bind_failed;
    // Seconds, then microseconds: 0 s and 400,000 µs.
    timeval timeout{0, 400'000};
    (void)::setsockopt(descriptor(handle_), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    return UdpOpenResult::ok;
}

void UdpSocket::close() {
    if (handle_ != -1)
        ::close(descriptor(handle_));
    handle_ = -1;
}

void UdpSocket::drain() {
    char scratch[256];
    int pending = 0;
    // scratch may be shorter than the datagram, as recv discards the rest of it. MSG_DONTWAIT
    // keeps the call from waiting if the queue has emptied since the ioctl.
    while (handle_ != -1 && ::ioctl(descriptor(handle_), FIONREAD, &pending) == 0 && pending > 0)
        if (::recv(descriptor(handle_), scratch, sizeof scratch, MSG_DONTWAIT) < 0)
            break;
}

long UdpSocket::send_to(const Ipv4Endpoint& to, const void* data, std::size_t size) {
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = to.address;
    remote.sin_port = to.port;
    return static_cast<long>(::sendto(descriptor(handle_), data, size, MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&remote), sizeof remote));
}

UdpReceiveResult UdpSocket::receive_from(void* buffer, std::size_t capacity, std::size_t& size,
                                         Ipv4Endpoint& from) {
    sockaddr_in sender{};
    socklen_t sender_size = sizeof sender;
    ssize_t n;
    do {
        // With MSG_TRUNC the result is the datagram's real length: 300 bytes arriving for a
        // 256-byte buffer give 300, which the check below turns into a failure.
        n = ::recvfrom(descriptor(handle_), buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(&sender),
                       &sender_size);
    } while (n < 0 && errno == EINTR);
    if (n < 0 || static_cast<std::size_t>(n) > capacity)
        return UdpReceiveResult::failed;
    size = static_cast<std::size_t>(n);
    from = Ipv4Endpoint{sender.sin_addr.s_addr, sender.sin_port};
    return UdpReceiveResult::datagram;
}

}  // namespace tensimo
