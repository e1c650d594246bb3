// Sources made and removed many times inside the host, polling a supply: every
// removal ends the source's threads, and once all are gone the process has the
// threads and libobs the allocations it had before. (Unloading under live
// sources is the program's last step, main.cpp.)
#include <gtest/gtest.h>

#include <string>

#include "host.hpp"
#include "simulated_line.hpp"
#include "wait_until.hpp"

namespace tensimo::host {
namespace {

TEST(Lifetime, FiftyCyclesLeaveNoThreadAndNoAllocation) {
    REQUIRE_LINE(line, "RD6006");
    const std::string settings = R"({"enabled":true,"model":"RD6006","slave":3,"baud":115200,"com":")" +
                                 line->com + R"(","layout":"tiles","animated_waves":false})";
    auto cycle = [&](int n, bool until_polled) {
        test::SimulatorLog log(line->log);
        const std::size_t before = thread_count();
        obs_source_t* source = create_source("cycle " + std::to_string(n), settings);
        ASSERT_NE(source, nullptr);
        if (until_polled) {
            EXPECT_TRUE(test::wait_until([&] { return !log.since_mark().empty(); })) << "cycle " << n;
        }
        remove_source(source);
        EXPECT_TRUE(test::wait_until([&] { return thread_count() <= before; }))
            << "cycle " << n << ": threads left";
    };
    // A first cycle makes what libobs keeps for the type (hotkey names, the type's defaults).
    cycle(0, true);
    const std::size_t threads = thread_count();
    const long held = allocations();
    for (int n = 1; n <= 50; ++n)
        cycle(n, n % 5 == 0);
    EXPECT_TRUE(test::wait_until([&] { return thread_count() <= threads; }))
        << thread_count() << " threads, " << threads << " before";
    long now = 0;
    EXPECT_TRUE(test::wait_until([&] { return (now = allocations()) == held; }))
        << now << " allocations held by libobs, " << held << " before";
}

}  // namespace
}  // namespace tensimo::host
