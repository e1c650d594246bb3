// A source reading the companion app's measurements over its named pipe inside
// the host: the stand-in of the app (the Windows test program serving in a process
// of its own, app_child.hpp) streams, goes away and comes back, and the frames
// follow.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "app_child.hpp"
#include "host.hpp"
#include "wait_until.hpp"

namespace tensimo::host {
namespace {

std::wstring app_program() {
    const char* path = std::getenv("TENSIMO_HOST_APP_PROGRAM");
    return path ? std::wstring(path, path + std::char_traits<char>::length(path)) : std::wstring();
}

TEST(App, AwayAndBackShowOnTheFrames) {
    const std::wstring program = app_program();
    if (program.empty())
        GTEST_SKIP() << "no app stand-in program";
    test::AppProcess app({"set voltage 12.5", "set current 1.25", "set outputOn true", "rate 10"}, program);
    ASSERT_TRUE(app.started()) << "the app stand-in did not start";
    obs_source_t* source =
        create_source("app bridge", R"({"enabled":true,"mode":"bridge","layout":"tiles",)"
                                    R"("animated_waves":false,"show_status":true,"language":"en"})");
    ASSERT_NE(source, nullptr);
    // The frames settle on the app's values (the first may show none yet).
    Frame connected;
    ASSERT_TRUE(test::wait_until([&] { return !(connected = source_frame(source)).empty(); })) << "no frame";
    test::holds_throughout(
        [&] {
            const Frame now = source_frame(source);
            if (!now.empty())
                connected = now;
            return true;
        },
        std::chrono::seconds(2));
    keep_frame(connected, "app-connected");

    EXPECT_EQ(app.run("stop"), "ok");
    const Frame away = next_different_frame(source, connected);
    EXPECT_FALSE(away.empty() || away.bgra == connected.bgra) << "the app going away never showed";
    keep_frame(away, "app-away");

    EXPECT_EQ(app.run("start"), "ok");
    const Frame back = next_different_frame(source, away);
    EXPECT_FALSE(back.empty() || back.bgra == away.bgra) << "the frames never showed the app back";
    remove_source(source);
}

}  // namespace
}  // namespace tensimo::host
