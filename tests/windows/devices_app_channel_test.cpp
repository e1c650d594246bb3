// The companion app's measurement lines through the bridge step of a poll, over
// the named pipe the app serves for this account, served here by the test with
// the Linux app simulator's own line writer and commands.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <stdexcept>
#include <string>

#include "devices/app/bridge.hpp"
#include "pipe_server.hpp"
#include "platform/clock.hpp"
#include "sim/app_sim_state.hpp"

namespace tensimo {
namespace {

class WineBridge : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(server_.pipe, INVALID_HANDLE_VALUE);
        open_bridge_pipe(bus_);
    }

    // Runs an app simulator command and writes what it produces at once.
    void command(const std::string& text) {
        const sim::Effect effect = sim::apply_command(state_, text, wall_clock_ms(), 0);
        for (const std::string& bytes : effect.writes)
            ASSERT_TRUE(server_.write(bytes)) << text;
    }

    // Polls like the worker does until the reading satisfies the condition.
    template <typename Done>
    Reading poll_until(Done done) {
        Reading r;
        if (!test::wait_for([&] {
                r = poll_bridge(bus_);
                return done(r);
            }))
            ADD_FAILURE() << "condition not met; last status: " << status_key(r.status);
        return r;
    }

    Reading send_marked(double voltage) {
        command("set voltage " + std::to_string(voltage));
        command("send");
        return poll_until([&](const Reading& r) { return r.voltage == voltage; });
    }

    test::PipeServer server_{bridge_pipe_name()};
    sim::AppSimState state_;
    Bus bus_;
};

TEST_F(WineBridge, LineFillsTheReading) {
    const Reading r = send_marked(12.5);
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.current, 0.5);
    EXPECT_EQ(r.set_voltage, 12.0);
    EXPECT_EQ(r.set_current, 1.0);
    EXPECT_FALSE(r.auto_units);
    EXPECT_EQ(r.value_texts, (std::array<std::string, 3>{"12.500 V", "0.500 A", "6.25 W"}));
    EXPECT_EQ(r.color_codes, (std::array<std::string, 3>{"#ED777B", "#74D89B", "#6EB8FF"}));
    EXPECT_EQ(status_key(r.status), "KA3005P · USB");
    EXPECT_EQ(r.control_session, "sim-session-1");
    EXPECT_FALSE(r.demo);
    EXPECT_TRUE(r.output_known);
    EXPECT_TRUE(r.output_on);
    EXPECT_TRUE(bus_.pipe_buffer.empty());
}

TEST_F(WineBridge, OnlyTheLastOfSeveralLinesCounts) {
    send_marked(5.0);
    command("set voltage 1");
    command("send 3");  // voltages 1, 2 and 3 in one write
    const Reading r = poll_until([](const Reading& r) { return r.voltage != 5.0; });
    EXPECT_EQ(r.voltage, 3.0);
    EXPECT_TRUE(r.valid);
}

TEST_F(WineBridge, SplitLineIsUsedOnceItsLineFeedArrives) {
    send_marked(5.0);
    command("set voltage 7.5");
    command("split");
    const Reading waiting = poll_until([&](const Reading&) { return !bus_.pipe_buffer.empty(); });
    EXPECT_EQ(waiting.voltage, 5.0);
    EXPECT_TRUE(waiting.valid);
    command("rest");
    const Reading r = poll_until([](const Reading& r) { return r.voltage == 7.5; });
    EXPECT_TRUE(r.valid);
    EXPECT_TRUE(bus_.pipe_buffer.empty());
}

TEST_F(WineBridge, LineThatIsNotJsonIsInvalidData) {
    send_marked(5.0);
    ASSERT_TRUE(server_.write("{\"protocol\":1,\"voltage\":}\n"));
    std::string failure;
    test::wait_for([&] {
        try {
            poll_bridge(bus_);
        } catch (const std::runtime_error& error) {
            failure = error.what();
            return true;
        }
        return false;
    });
    EXPECT_EQ(failure, "Nieprawidłowe dane Tensimoa");
}

}  // namespace
}  // namespace tensimo
