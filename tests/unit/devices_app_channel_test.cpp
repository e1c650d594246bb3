/*
 * Runs open_bridge_pipe() and poll_bridge() against a simulated app that serves a socket in a
 * scratch directory, found through XDG_RUNTIME_DIR. The fixture starts the app paused and connects
 * a Bus; a test then changes members of the app's next line with command(), sends the line and
 * polls until it arrives. The Bus keeps the last reading between polls, so tests mark lines with
 * distinct voltages to tell a new one from the one kept. The last tests open the pipe without the
 * fixture, where the connection has to be refused.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge_app_sim.hpp"
#include "bridge_line_cases.hpp"
#include "devices/app/bridge.hpp"
#include "platform/clock.hpp"
#include "waiting.hpp"
#include "worker/readings_recorder.hpp"

namespace tensimo {
namespace {

using test::AppSim;
using test::ScopedEnvironment;
using test::ScratchDir;

using test::app_not_serving;
// Statuses are compared by their key, and the key is this Polish text whatever language is
// displayed.
constexpr const char* no_fresh_data = "Brak aktualnych pomiarów Tensimoa";

constexpr Nanos three_seconds = ms_to_ns(3000);
constexpr Nanos clock_slack = ms_to_ns(50);  // millisecond stamps and two clocks read at different moments

// A stream writes six significant digits at most, so 1e300 becomes "1e+300" and 21 stays "21". A
// marker needing more digits would come back rounded and never equal the value send_marked() waits
// for.
std::string number(double value) {
    std::ostringstream text;
    text << value;
    return text.str();
}

// A Bus connected to a simulated app that writes lines only when told to.
class BridgePipe : public testing::Test {
public:
    void SetUp() override {
        // The "pause" command stops the app from sending by itself, and the app must be serving
        // before the pipe is opened below.
        sim_ = std::make_unique<AppSim>(dir_.path(), AppSim::Options{{}, {"pause"}, false});
        ASSERT_TRUE(sim_->started()) << sim_->failure();
        open_bridge_pipe(bus_);
    }

    // A failed ASSERT leaves this function but not the test that called it, so later steps still
    // run.
    void command(const std::string& text) { ASSERT_EQ(sim_->run(text), "ok") << text; }

    // Polls like the worker does until the reading satisfies the condition.
    Reading poll_until(const std::function<bool(const Reading&)>& done) {
        // Declared outside the lambda so that the last reading polled is still there to return,
        // even when the condition was never met and a failure has been recorded.
        Reading r;
        if (!test::wait_until([&] {
                r = poll_bridge(bus_);
                return done(r);
            }))
            ADD_FAILURE() << "condition not met; last status: " << status_key(r.status);
        return r;
    }

    // One line whose voltage marks it, then the poll that delivers it.
    Reading send_marked(double voltage) {
        // The voltage must differ from the one before: the Bus hands back its kept reading until a
        // new line comes, and an equal value would end the wait too early.
        command("set voltage " + number(voltage));
        command("send");
        return poll_until([&](const Reading& r) { return r.voltage == voltage; });
    }

    // The order of these members matters. The variable needs the directory's path, and destruction
    // runs backwards: the Bus goes first, then the app, the variable and finally the directory.
    ScratchDir dir_;
    ScopedEnvironment runtime_dir_{"XDG_RUNTIME_DIR", dir_.path().c_str()};
    std::unique_ptr<AppSim> sim_;
    Bus bus_;
};

// The body is a function that receives the fixture, which is why BridgePipe's members are public:
// code outside the class could not reach protected ones.
TEST_F(BridgePipe, LineFillsTheReading) { test::line_fills_the_reading(*this); }

// An app that sends a voltage of 1e300: the reading carries it as sent, and the
// readings file leaves that field (and the power it makes) empty.
TEST_F(BridgePipe, AnAbsurdVoltageLeavesItsReadingsFieldsEmpty) {
    command("set current 0.5");
    const Reading absurd = send_marked(1e300);
    ASSERT_TRUE(absurd.valid);
    const std::filesystem::path file = dir_.path() / "rec.app.csv";
    ReadingsRecorder recorder;
    // Starting one nanosecond before the sample puts the reading after the start of the recording.
    recorder.start(file.string(), absurd.sampled_at - 1, "en");
    recorder.offer(absurd, "app");
    recorder.stop();
    std::ifstream in(file, std::ios::binary);
    std::string header, row;
    std::getline(in, header);
    std::getline(in, row);
    // The empty fields on either side of 0.5000 are the voltage and the power, which would be
    // 1e300 times 0.5.
    EXPECT_NE(row.find(",,0.5000,,"), std::string::npos) << row;
    // Written out in fixed notation, 1e300 alone would take 301 digits and break this bound.
    EXPECT_LT(row.size(), 120u) << row;
}

TEST_F(BridgePipe, StreamStaysFresh) {
    command("rate 20");
    command("resume");
    const Reading first = poll_until([](const Reading& r) { return r.valid; });
    const Reading later = poll_until([&](const Reading& r) { return r.sampled_at > first.sampled_at; });
    EXPECT_TRUE(later.valid);
    EXPECT_TRUE(is_fresh(later, steady_now()));
}

TEST_F(BridgePipe, OnlyTheLastOfSeveralLinesCounts) { test::only_the_last_of_several_lines_counts(*this); }

TEST_F(BridgePipe, SplitLineIsUsedOnceItsLineFeedArrives) {
    test::split_line_is_used_once_its_line_feed_arrives(*this);
}

TEST_F(BridgePipe, TimeStampDecidesValidityAndTime) {
    struct Case {
        int skew_ms;
        bool valid;
    };
    const std::vector<Case> cases = {
        {1500, false},                                                // more than 1 s ahead of this clock
        {900, true},                                                  // slightly ahead: taken as now
        {0, true},     {-1500, true}, {-2500, true}, {-3500, false},  // too old
    };
    double marker = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE("skew " + std::to_string(c.skew_ms));
        command("skew " + std::to_string(c.skew_ms));
        const Nanos sent_after = steady_now();
        marker += 1;
        const Reading r = send_marked(marker);
        const Nanos polled_before = steady_now();
        EXPECT_EQ(r.valid, c.valid);
        EXPECT_EQ(r.current, 0.5);  // fields are copied whatever the validity
        // A stamp ahead of this clock counts as now, so only a negative skew moves the expected
        // time. For -2500 the sample must lie 2.5 s before the span from sending to polling, give
        // or take 50 ms; for 900 the shift is 0.
        const Nanos shift = ms_to_ns(std::min(c.skew_ms, 0));
        EXPECT_GE(r.sampled_at, sent_after + shift - clock_slack);
        EXPECT_LE(r.sampled_at, polled_before + shift + clock_slack);
    }
}

TEST_F(BridgePipe, RepeatedSampleKeepsItsTimeUntilItGoesStale) {
    const Reading first = send_marked(1.0);
    command("repeat");
    const Reading repeated = send_marked(2.0);
    // The voltage is new but the sample time is not, so a repeated line cannot make old data look
    // fresh.
    EXPECT_EQ(repeated.sampled_at, first.sampled_at);
    EXPECT_TRUE(repeated.valid);

    // No more lines: the same reading comes back until it is three seconds old.
    const bool went_stale = test::wait_until([&] {
        // The poll reads the clock somewhere between these two readings. If it starts at an age of
        // 2.999 s and ends at 3.001 s, either verdict is right, so the valid branch checks the
        // earlier time and the stale branch the later one.
        const Nanos before = steady_now();
        const Reading r = poll_bridge(bus_);
        const Nanos after = steady_now();
        EXPECT_EQ(r.voltage, 2.0);
        EXPECT_EQ(r.sampled_at, first.sampled_at);
        if (r.valid) {
            EXPECT_LE(before - first.sampled_at, three_seconds);
            EXPECT_EQ(status_key(r.status), "KA3005P · USB");
            return false;
        }
        EXPECT_GE(after - first.sampled_at, three_seconds);
        EXPECT_EQ(status_key(r.status), no_fresh_data);
        return true;
    });
    EXPECT_TRUE(went_stale);
}

TEST_F(BridgePipe, MembersFollowTheirTypes) {
    struct Case {
        std::vector<std::string> setup;
        std::function<void(const Reading&)> check;
        std::vector<std::string> undo;
    };
    const std::vector<Case> cases = {
        {{"omit outputOn"}, [](const Reading& r) { EXPECT_FALSE(r.output_known); }, {"unset outputOn"}},
        {{"set outputOn \"true\""},
         [](const Reading& r) { EXPECT_FALSE(r.output_known); },
         {"unset outputOn"}},
        {{"set outputOn false"},
         [](const Reading& r) {
             EXPECT_TRUE(r.output_known);
             EXPECT_FALSE(r.output_on);
         },
         {"set outputOn true"}},
        {{"set setVoltage -1", "set setCurrent \"1.5\""},
         [](const Reading& r) {
             // A negative number or a string leaves the set value absent without spoiling the
             // reading, while 0 in the next case is a real value.
             EXPECT_FALSE(r.set_voltage.has_value());
             EXPECT_FALSE(r.set_current.has_value());
             EXPECT_TRUE(r.valid);
         },
         {"set setVoltage 12", "unset setCurrent"}},
        {{"set setCurrent 0"}, [](const Reading& r) { EXPECT_EQ(r.set_current, 0.0); }, {"set setCurrent 1"}},
        {{"set protocol 2"},
         [](const Reading& r) {
             // An unexpected protocol number makes the reading invalid, yet the other members are
             // still copied from the line.
             EXPECT_FALSE(r.valid);
             EXPECT_EQ(r.current, 0.5);
             EXPECT_EQ(status_key(r.status), "KA3005P · USB");
             EXPECT_EQ(r.control_session, "sim-session-1");
         },
         {"unset protocol"}},
        {{"omit protocol"}, [](const Reading& r) { EXPECT_FALSE(r.valid); }, {"unset protocol"}},
        {{"set connected false"}, [](const Reading& r) { EXPECT_FALSE(r.valid); }, {"unset connected"}},
        {{"set current \"0.5\""},
         [](const Reading& r) {
             EXPECT_EQ(r.current, 0.0);  // not a number: read as 0
             EXPECT_TRUE(r.valid);
         },
         {"unset current"}},
        {{"omit status", "omit controlSession", "omit voltageText", "set demo true",
          "set automaticUnits true"},
         [](const Reading& r) {
             EXPECT_EQ(status_key(r.status), "");
             EXPECT_EQ(r.control_session, "");
             EXPECT_EQ(r.value_texts[0], "");
             EXPECT_TRUE(r.demo);
             EXPECT_TRUE(r.auto_units);
             EXPECT_TRUE(r.valid);
         },
         {"unset status", "unset controlSession", "unset voltageText", "unset demo", "unset automaticUnits"}},
    };
    double marker = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup.front());
        for (const std::string& text : c.setup)
            command(text);
        // A fresh marker for each case makes sure the reading checked comes from the line sent
        // after this setup.
        marker += 1;
        c.check(send_marked(marker));
        // The app keeps its settings between lines, so they are put back for the next case. The
        // checks use EXPECT, which lets this run even after a failure.
        for (const std::string& text : c.undo)
            command(text);
    }
}

TEST_F(BridgePipe, BadDataFailsThePollAndKeepsTheLastReading) {
    test::bad_data_fails_the_poll_and_keeps_the_last_reading(*this);
}

TEST_F(BridgePipe, AppGoingAwayAndComingBack) { test::app_going_away_and_coming_back(*this); }

TEST_F(BridgePipe, AppAwayAndBackThroughThePollCycle) {
    test::app_away_and_back_through_the_poll_cycle(*this);
}

TEST_F(BridgePipe, NewBusShowsNothingThenNoFreshData) {
    // The app is paused and has sent nothing, so this poll sees the Bus as it was created.
    const Reading r = poll_bridge(bus_);
    EXPECT_FALSE(r.valid);
    EXPECT_EQ(status_key(r.status), status_key(Status{}));
    // A Bus created more than three seconds ago that never got a line.
    bus_.last_bridge_reading.sampled_at -= ms_to_ns(3500);
    // Moving the time back by 3.5 s stands in for waiting past the three-second limit.
    EXPECT_EQ(status_key(poll_bridge(bus_).status), no_fresh_data);
}

TEST(BridgePipeOpen, NothingServedIsRefused) {
    ScratchDir dir;
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", dir.path().c_str());
    Bus bus;
    EXPECT_EQ(test::bridge_error_of([&] { open_bridge_pipe(bus); }), app_not_serving);
    // The temporary stream closes at the end of this statement, so a plain file already sits at
    // the pipe's name when the next attempt is made.
    std::ofstream(dir.path() / bridge_pipe_name()) << "not a socket\n";
    EXPECT_EQ(test::bridge_error_of([&] { open_bridge_pipe(bus); }), app_not_serving);
    // A refused opening must leave the handle closed.
    EXPECT_FALSE(bus.pipe_handle.is_open());
}

TEST(BridgePipeOpen, ServerOfAnotherUserIsRefused) {
    if (test::shell_output("id -u") != "0\n")
        GTEST_SKIP() << "needs root to run the simulated app as another user";
    if (test::shell_output("command -v setpriv").empty())
        GTEST_SKIP() << "needs setpriv to run the simulated app as another user";
    ScratchDir dir;
    ScopedEnvironment runtime("XDG_RUNTIME_DIR", dir.path().c_str());
    AppSim sim(dir.path(), {bridge_pipe_name(), {}, true});
    ASSERT_TRUE(sim.started()) << sim.failure();
    // Shows that a socket does exist here, so the refusal below cannot come from an empty
    // directory.
    ASSERT_TRUE(std::filesystem::is_socket(bridge_pipe_path()));
    Bus bus;
    EXPECT_EQ(test::bridge_error_of([&] { open_bridge_pipe(bus); }), app_not_serving);
    EXPECT_FALSE(bus.pipe_handle.is_open());
}

}  // namespace
}  // namespace tensimo
