// Faults on a polled line inside the host: the line unplugged and back (the
// simulator hangs its pseudo-terminal up and brings a new one up behind the same
// COM port), a supply gone silent, and garbage on the line. Each shows on the
// source's frames and the source recovers by itself once the fault ends.
#include <gtest/gtest.h>

#include <string>

#include "host.hpp"
#include "simulated_line.hpp"
#include "wait_until.hpp"

namespace tensimo::host {
namespace {

struct Fault {
    const char* name;
    const char* start;
    const char* end;
};

class Faults : public testing::TestWithParam<Fault> {};

TEST_P(Faults, ShowOnTheFramesAndRecover) {
    const Fault& fault = GetParam();
    REQUIRE_LINE(line, "KA3010PS");
    test::SimulatorLog log(line->log);
    obs_source_t* source =
        create_source(std::string("fault ") + fault.name,
                      R"({"enabled":true,"model":"KA3010PS","com":")" + line->com +
                          R"(","layout":"tiles","animated_waves":false,"show_status":true})");
    ASSERT_NE(source, nullptr);
    ASSERT_TRUE(test::wait_until([&] { return log.since_mark().size() >= 6; })) << "not polled";
    Frame healthy;
    ASSERT_TRUE(test::wait_until([&] { return !(healthy = source_frame(source)).empty(); }));
    healthy = next_different_frame(source, Frame{});

    EXPECT_EQ(line->command(fault.start).substr(0, 2), "OK") << fault.start;
    const Frame faulty = next_different_frame(source, healthy);
    EXPECT_FALSE(faulty.empty() || faulty.bgra == healthy.bgra) << fault.name << " never showed";
    keep_frame(faulty, std::string("fault-") + fault.name);

    EXPECT_EQ(line->command(fault.end).substr(0, 2), "OK") << fault.end;
    log.mark();
    EXPECT_TRUE(test::wait_until([&] { return log.since_mark().size() >= 6; })) << "polling did not resume";
    const Frame recovered = next_different_frame(source, faulty);
    EXPECT_FALSE(recovered.empty() || recovered.bgra == faulty.bgra) << "the frames never recovered";
    remove_source(source);
}

INSTANTIATE_TEST_SUITE_P(Line, Faults,
                         testing::Values(Fault{"unplugged", "disconnect", "reconnect"},
                                         Fault{"silent", "fault silent", "fault none"},
                                         Fault{"garbage", "fault garbage", "fault none"}),
                         [](const testing::TestParamInfo<Fault>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tensimo::host
