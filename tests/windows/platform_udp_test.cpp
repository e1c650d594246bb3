// UDP through Winsock: exclusive binding, datagrams both ways, the draining of
// stale datagrams and the refusal of one longer than the buffer.
#include <gtest/gtest.h>

#include <string>

#include "platform/udp_socket.hpp"

namespace tensimo {
namespace {

constexpr int first_port = 47'310;

Ipv4Endpoint loopback(int port) { return {*parse_ipv4("127.0.0.1"), port_to_network(port)}; }

TEST(WindowsUdp, SecondBindOfAPortIsRefused) {
    UdpSocket first, second;
    ASSERT_EQ(first.open(first_port), UdpOpenResult::ok);
    EXPECT_EQ(second.open(first_port), UdpOpenResult::bind_failed);
    first.close();
    EXPECT_EQ(second.open(first_port), UdpOpenResult::ok);
}

TEST(WindowsUdp, DatagramsTravelDrainAndOversizeFails) {
    UdpSocket a, b;
    ASSERT_EQ(a.open(first_port + 1), UdpOpenResult::ok);
    ASSERT_EQ(b.open(first_port + 2), UdpOpenResult::ok);
    const std::string stale = "stale", fresh = "VOUT1?";
    ASSERT_EQ(a.send_to(loopback(first_port + 2), stale.data(), stale.size()),
              static_cast<long>(stale.size()));
    // Received in order, so once a later datagram arrives the stale one was queued before it.
    ASSERT_EQ(a.send_to(loopback(first_port + 2), stale.data(), stale.size()),
              static_cast<long>(stale.size()));
    char buffer[64];
    std::size_t size = 0;
    Ipv4Endpoint from;
    ASSERT_EQ(b.receive_from(buffer, sizeof buffer, size, from), UdpReceiveResult::datagram);
    b.drain();
    ASSERT_EQ(a.send_to(loopback(first_port + 2), fresh.data(), fresh.size()),
              static_cast<long>(fresh.size()));
    ASSERT_EQ(b.receive_from(buffer, sizeof buffer, size, from), UdpReceiveResult::datagram);
    EXPECT_EQ(std::string(buffer, size), fresh);
    EXPECT_EQ(from, loopback(first_port + 1));

    const std::string longer(100, 'x');
    ASSERT_EQ(a.send_to(loopback(first_port + 2), longer.data(), longer.size()), 100);
    EXPECT_EQ(b.receive_from(buffer, 10, size, from), UdpReceiveResult::failed);
}

TEST(WindowsUdp, ReceiveGivesUpAfterItsTimeout) {
    UdpSocket quiet;
    ASSERT_EQ(quiet.open(first_port + 3), UdpOpenResult::ok);
    char buffer[16];
    std::size_t size = 0;
    Ipv4Endpoint from;
    EXPECT_EQ(quiet.receive_from(buffer, sizeof buffer, size, from), UdpReceiveResult::failed);
}

TEST(WindowsUdp, AddressesParseOnlyAsDottedQuads) {
    EXPECT_EQ(parse_ipv4("192.168.1.77"), 0x4D01A8C0u);  // the bytes 192, 168, 1, 77 in memory order
    EXPECT_FALSE(parse_ipv4("192.168.1"));
    EXPECT_FALSE(parse_ipv4("host.example"));
    EXPECT_EQ(port_to_network(0x1234), 0x3412);
}

}  // namespace
}  // namespace tensimo
