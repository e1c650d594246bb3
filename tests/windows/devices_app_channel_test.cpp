// The companion app's measurement lines through the bridge step of a poll, over
// the named pipe the app serves for this account, served here by the test with
// the Linux app simulator's own line writer and commands; the cases shared with
// the Linux tests are in bridge_line_cases.hpp.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "bridge_line_cases.hpp"
#include "devices/app/bridge.hpp"
#include "pipe_server.hpp"
#include "platform/clock.hpp"
#include "sim/app_sim_state.hpp"

namespace tensimo {
namespace {

class WineBridge : public testing::Test {
public:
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
        if (!test::wait_until([&] {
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

TEST_F(WineBridge, LineFillsTheReading) { test::line_fills_the_reading(*this); }

TEST_F(WineBridge, OnlyTheLastOfSeveralLinesCounts) { test::only_the_last_of_several_lines_counts(*this); }

TEST_F(WineBridge, SplitLineIsUsedOnceItsLineFeedArrives) {
    test::split_line_is_used_once_its_line_feed_arrives(*this);
}

TEST_F(WineBridge, LineThatIsNotJsonIsInvalidData) {
    send_marked(5.0);
    ASSERT_TRUE(server_.write("{\"protocol\":1,\"voltage\":}\n"));
    std::string failure;
    test::wait_until([&] {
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
