// The companion app's channel over named pipes, against a pipe served by this
// program: the names, reads that never block, writing, the server going away.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <windows.h>

#include "pipe_server.hpp"
#include "platform/local_channel.hpp"

namespace tensimo {
namespace {

using test::PipeServer;
using test::wait_until;

TEST(WindowsPipe, PathIsInThePipeNamespace) {
    EXPECT_EQ(local_channel_path("Tensimo.Obs.0123456789ABCDEF"),
              "\\\\.\\pipe\\Tensimo.Obs.0123456789ABCDEF");
}

TEST(WindowsPipe, NobodyServingMeansNoChannel) {
    LocalChannel channel;
    EXPECT_FALSE(channel.connect("Tensimo.Test.Nobody"));
    EXPECT_FALSE(channel.is_open());
    EXPECT_FALSE(channel.bytes_waiting());
}

TEST(WindowsPipe, ReadsWhatIsWaitingWithoutBlockingAndWrites) {
    PipeServer server("Tensimo.Test.Values");
    ASSERT_NE(server.pipe, INVALID_HANDLE_VALUE);
    LocalChannel channel;
    ASSERT_TRUE(channel.connect("Tensimo.Test.Values"));  // our own process serves it: same user
    EXPECT_EQ(channel.bytes_waiting(), 0u);
    char buffer[64];
    EXPECT_EQ(channel.read_waiting(buffer, sizeof buffer), 0u);  // nothing there: no wait

    ASSERT_TRUE(server.write("{\"protocol\":1}\n"));
    ASSERT_TRUE(wait_until([&] { return channel.bytes_waiting().value_or(0) == 15; }));
    // A small buffer takes part of it; the rest stays waiting.
    EXPECT_EQ(channel.read_waiting(buffer, 4), 4u);
    EXPECT_EQ(std::string(buffer, 4), "{\"pr");
    EXPECT_EQ(channel.bytes_waiting(), 11u);
    EXPECT_EQ(channel.read_waiting(buffer, sizeof buffer), 11u);

    ASSERT_TRUE(channel.write_all("{\"command\":\"start\"}\n"));
    char received[64];
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(server.pipe, received, sizeof received, &got, nullptr));
    EXPECT_EQ(std::string(received, got), "{\"command\":\"start\"}\n");
}

TEST(WindowsPipe, ServerGoneFailsTheChannelAfterWhatItLeft) {
    PipeServer server("Tensimo.Test.Gone");
    LocalChannel channel;
    ASSERT_TRUE(channel.connect("Tensimo.Test.Gone"));
    ASSERT_TRUE(server.write("last\n"));
    server.close();
    char buffer[16];
    std::optional<std::size_t> got;
    ASSERT_TRUE(wait_until([&] { return (got = channel.read_waiting(buffer, sizeof buffer)) != 0u; }));
    // Whatever the server wrote before leaving may still be read; then the channel fails.
    if (got) {
        EXPECT_EQ(std::string(buffer, *got), "last\n");
    }
    EXPECT_FALSE(channel.bytes_waiting());
    EXPECT_FALSE(channel.read_waiting(buffer, sizeof buffer));
    EXPECT_FALSE(channel.write_all("x"));
}

}  // namespace
}  // namespace tensimo
