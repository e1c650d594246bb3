/*
 * Implements the socket class and its address helpers on Winsock. The process must have run
 * WSAStartup first, otherwise socket() fails and open() reports socket_failed. open() closes an
 * earlier socket, claims the port exclusively, binds it and sets the receive time-out that
 * receive_from relies on. Endpoints keep network byte order, so their fields go into and out of
 * sockaddr_in without conversion.
 */
#include "platform/udp_socket.hpp"

#include <algorithm>
#include <climits>

#include <winsock2.h>
#include <ws2tcpip.h>

namespace tensimo {
namespace {

// SOCKET is an unsigned integer as wide as a pointer, so the cast to intptr_t and back loses
// nothing. INVALID_SOCKET has all bits set and becomes -1, the value that marks a closed handle.
SOCKET native(std::intptr_t handle) { return static_cast<SOCKET>(handle); }

}  // namespace

std::optional<std::uint32_t> parse_ipv4(const std::string& text) {
    in_addr address{};
    // The C text ends at a NUL; what follows it must not ride along unchecked.
    if (text.find('\0') != std::string::npos || ::inet_pton(AF_INET, text.c_str(), &address) != 1)
        return std::nullopt;
    return address.s_addr;
}

std::uint16_t port_to_network(int port) { return htons(static_cast<std::uint16_t>(port)); }

UdpOpenResult UdpSocket::open(int local_port) {
    close();
    const SOCKET socket = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (socket == INVALID_SOCKET)
        return UdpOpenResult::socket_failed;
    // Kept before bind, so a socket whose bind fails is still released by close().
    handle_ = static_cast<std::intptr_t>(socket);
    // Without it another program could bind the same port over ours and take its datagrams.
    const BOOL exclusive = TRUE;
    (void)::setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
                       sizeof exclusive);
    // bind has to follow SO_EXCLUSIVEADDRUSE, which must be set on a socket not yet bound.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = port_to_network(local_port);
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        return UdpOpenResult::bind_failed;
    // Winsock takes this option as a DWORD in milliseconds, not as a timeval.
    const DWORD timeout_ms = 400;
    (void)::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout_ms),
                       sizeof timeout_ms);
    return UdpOpenResult::ok;
}

void UdpSocket::close() {
    if (handle_ != -1)
        ::closesocket(native(handle_));
    handle_ = -1;
}

void UdpSocket::drain() {
    char scratch[256];
    u_long pending = 0;
    // recv is called just while bytes are reported as queued, so draining does not end by waiting
    // out the receive time-out.
    while (handle_ != -1 && ::ioctlsocket(native(handle_), FIONREAD, &pending) == 0 && pending > 0)
        if (::recv(native(handle_), scratch, sizeof scratch, 0) == SOCKET_ERROR &&
            WSAGetLastError() != WSAEMSGSIZE)  // a longer datagram is dropped all the same
            break;
}

long UdpSocket::send_to(const Ipv4Endpoint& to, const void* data, std::size_t size) {
    // sendto takes an int length, so a size above INT_MAX is refused before the cast could change
    // it.
    if (size > INT_MAX)
        return -1;
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_addr.s_addr = to.address;
    remote.sin_port = to.port;
    return static_cast<long>(::sendto(native(handle_), static_cast<const char*>(data), static_cast<int>(size),
                                      0, reinterpret_cast<const sockaddr*>(&remote), sizeof remote));
}

UdpReceiveResult UdpSocket::receive_from(void* buffer, std::size_t capacity, std::size_t& size,
                                         Ipv4Endpoint& from) {
    sockaddr_in sender{};
    int sender_size = sizeof sender;
    // A datagram longer than the buffer fails with WSAEMSGSIZE, as it should.
    const int n = ::recvfrom(native(handle_), static_cast<char*>(buffer),
                             static_cast<int>(std::min<std::size_t>(capacity, INT_MAX)), 0,
                             reinterpret_cast<sockaddr*>(&sender), &sender_size);
    // A time-out ends here too. size and from are then left as the caller had them.
    if (n == SOCKET_ERROR || n < 0)
        return UdpReceiveResult::failed;
    size = static_cast<std::size_t>(n);
    from = Ipv4Endpoint{sender.sin_addr.s_addr, sender.sin_port};
    return UdpReceiveResult::datagram;
}

}  // namespace tensimo
