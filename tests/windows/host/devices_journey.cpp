// Each family polled inside the host: a source on a simulated supply (a Wine COM
// port, or the KWR102 over UDP in a network namespace of the run) sends its requests, and a change on
// the supply reaches the source's frames. The frames are kept for the side-by-side
// pictures.
#include <gtest/gtest.h>

#include <string>

#include "host.hpp"
#include "simulated_line.hpp"
#include "wait_until.hpp"

namespace tensimo::host {
namespace {

struct Family {
    const char* line;      // the runner's name for the simulated line
    const char* settings;  // beside "enabled" and the port
    const char* change;    // a simulator command that changes what the supply reports
};

std::string settings_for(const Family& family, const std::string& com) {
    // Tiles without waves: a frame changes only when a value does.
    std::string json =
        std::string(R"({"enabled":true,"layout":"tiles","animated_waves":false,)") + family.settings;
    if (com != "udp")
        json += R"(,"com":")" + com + "\"";
    return json + "}";
}

class Families : public testing::TestWithParam<Family> {};

TEST_P(Families, PollsAndDrawsFreshValues) {
    const Family& family = GetParam();
    REQUIRE_LINE(line, family.line);
    test::SimulatorLog log(line->log);
    obs_source_t* source =
        create_source(std::string("family ") + family.line, settings_for(family, line->com));
    ASSERT_NE(source, nullptr);

    EXPECT_TRUE(test::wait_until([&] { return log.since_mark().size() >= 6; }))
        << family.line << ": the supply is not polled; requests seen: " << log.since_mark().size();
    Frame first;
    ASSERT_TRUE(test::wait_until([&] { return !(first = source_frame(source)).empty(); }))
        << family.line << ": no frame";
    // The first frames show the values of the first answers; wait for the display to settle.
    Frame settled = first;
    test::wait_until([&] {
        const Frame now = source_frame(source);
        if (now.empty() || now.bgra != settled.bgra) {
            if (!now.empty())
                settled = now;
            return false;
        }
        return log.since_mark().size() >= 12;
    });
    keep_frame(settled, std::string("family-") + family.line);

    EXPECT_EQ(line->command(family.change).substr(0, 2), "OK") << family.change;
    const Frame changed = next_different_frame(source, settled);
    EXPECT_FALSE(changed.empty() || changed.bgra == settled.bgra)
        << family.line << ": the change never reached a frame";
    EXPECT_EQ(changed.width, settled.width);
    remove_source(source);
}

INSTANTIATE_TEST_SUITE_P(
    Supplies, Families,
    testing::Values(Family{"KA3005P", R"("model":"KA3005P")", "set load 6"},
                    Family{"KA3010PS", R"("model":"KA3010PS")", "set load 5"},
                    Family{"KWR102", R"("model":"KWR102","transport":"serial")", "set load 6"},
                    Family{"RD6006", R"("model":"RD6006","slave":3,"baud":115200)", "slave 3 set load 4"},
                    Family{"RD6012P", R"("model":"RD6012P")", "set load 5"},
                    Family{"KWR102_UDP",
                           R"("model":"KWR102","transport":"udp","ip":"10.231.30.2","port":18190)",
                           "set load 6"}),
    [](const testing::TestParamInfo<Family>& info) { return std::string(info.param.line); });

}  // namespace
}  // namespace tensimo::host
