// A source reading the companion app's measurements over its named pipe inside
// the host: the stand-in of the app (the Windows test program serving in a process
// of its own, app_child.hpp) streams, goes away and comes back, and the frames
// follow. Control through the app: presses routed through the host's hotkeys reach
// the stand-in's control pipe as one request each, also while the app closes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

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

// The control requests the stand-in received, one line each.
std::vector<std::string> requests(test::AppProcess& app) {
    std::vector<std::string> lines;
    const std::string log = app.control_log();
    for (std::size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(log.substr(start, end - start));
    return lines;
}

// A request's action, what it expected and wanted of the output, and its preset ("-" for none).
std::string summary(const std::string& request) {
    obs_data_t* data = obs_data_create_from_json(request.c_str());
    if (!data)
        return "not JSON: " + request;
    obs_data_item_t* preset = obs_data_item_byname(data, "preset");
    const std::string text = std::string(obs_data_get_string(data, "action")) + " " +
                             (obs_data_get_bool(data, "expectedOn") ? "on" : "off") + ">" +
                             (obs_data_get_bool(data, "desiredOn") ? "on" : "off") + " " +
                             (preset ? std::to_string(obs_data_get_int(data, "preset")) : "-") + " " +
                             obs_data_get_string(data, "session");
    obs_data_item_release(&preset);
    obs_data_release(data);
    return text;
}

constexpr const char* completed = "[tensimo] Control command completed";
constexpr const char* failed = "[tensimo] Control: ";
constexpr const char* refused = "[tensimo] START/STOP ignored";
constexpr const char* not_confirmed =
    "[tensimo] Control: START/STOP not confirmed; the command is not repeated";

// A bridge source with control on, beside the app's stand-in (which checks each
// request against its session and output state, as the app does), connected.
class AppControl : public testing::Test {
protected:
    void SetUp() override {
        const std::wstring program = app_program();
        if (program.empty())
            GTEST_SKIP() << "no app stand-in program";
        app_.emplace(std::vector<std::string>{"rate 20"}, program);
        ASSERT_TRUE(app_->started()) << "the app stand-in did not start";
        name_ = "app control " + std::string(testing::UnitTest::GetInstance()->current_test_info()->name());
        source_ = create_source(
            name_, R"({"enabled":true,"mode":"bridge","control_enabled":true,)"
                   R"("layout":"tiles","animated_waves":false,"show_status":true,"show_setpoints":true,)"
                   R"("language":"en"})");
        ASSERT_NE(source_, nullptr);
        ASSERT_TRUE(connected(1)) << "the source never read the app";
    }
    void TearDown() override {
        if (source_)
            remove_source(source_);
        app_.reset();
    }

    // Whether the source has told its connection to the app `times` times.
    bool connected(int times) {
        return test::wait_until(
            [&] { return logged_count("[tensimo] " + name_ + ": Connected to Tensimo") >= times; });
    }

    // Waits until the canvas holds still on something other than `than`: the
    // source's reading after a change. (The source's own frame is taken by the
    // host's renderer as it comes, so the test watches the composited canvas.)
    Frame settled_other_than(const Frame& than) {
        Frame now;
        EXPECT_TRUE(test::wait_until([&] {
            now = canvas_frame();
            return !now.empty() && now.bgra != than.bgra &&
                   test::holds_throughout([&] { return canvas_frame().bgra == now.bgra; },
                                          std::chrono::milliseconds(300));
        })) << "the canvas never showed the change";
        return now;
    }

    Frame settled() { return settled_other_than(Frame{}); }

    // Presses the hotkey as a remote panel does and waits until the press has ended,
    // done or failed; the outcome's log line, empty when it never ended.
    std::string press(const std::string& hotkey) {
        const int done = logged_count(completed), failures = logged_count(failed),
                  refusals = logged_count(refused);
        const obs_hotkey_id id = source_hotkey(source_, hotkey);
        EXPECT_NE(id, OBS_INVALID_HOTKEY_ID) << hotkey;
        press_hotkey(id);
        std::string outcome;
        test::wait_until([&] {
            if (logged_count(completed) > done)
                outcome = completed;
            else if (logged_count(failed) > failures || logged_count(refused) > refusals)
                for (const std::string& line : log_lines())
                    if (line.starts_with(failed) || line.starts_with(refused))
                        outcome = line;
            return !outcome.empty();
        });
        return outcome;
    }

    std::optional<test::AppProcess> app_;
    std::string name_;
    obs_source_t* source_ = nullptr;
};

TEST_F(AppControl, StartStopAndPresetReachTheAppOnceEach) {
    const Frame on = settled();
    EXPECT_EQ(press("tensimo.output.toggle"), completed);
    ASSERT_EQ(requests(*app_).size(), 1u);
    EXPECT_EQ(summary(requests(*app_)[0]), "setOutput on>off - sim-session-1");
    // The app's next readings show the output off; the preset and START go from there,
    // and the app refuses any request that does not match what it reports.
    const Frame off = settled_other_than(on);
    keep_frame(off, "app-control-stopped");

    EXPECT_EQ(press("tensimo.preset.4"), completed);
    ASSERT_EQ(requests(*app_).size(), 2u);
    EXPECT_EQ(summary(requests(*app_)[1]), "setPreset off>off 3 sim-session-1");
    const Frame preset = settled_other_than(off);

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(press("tensimo.output.toggle"), completed);
    ASSERT_EQ(requests(*app_).size(), 3u);
    EXPECT_EQ(summary(requests(*app_)[2]), "setOutput off>on - sim-session-1");
    settled_other_than(preset);
    EXPECT_EQ(requests(*app_).size(), 3u) << "a request was repeated";
    EXPECT_EQ(logged_count(failed), 0);

    // The app's refusal, in its words, is the press's outcome; it is not tried again.
    ASSERT_EQ(app_->run("control fail Sterowanie OBS niedostępne"), "ok");
    // (The same key pressed again within half a second is taken for a bounce.)
    test::wait_until(
        [&] { return std::chrono::steady_clock::now() - started > std::chrono::milliseconds(600); });
    EXPECT_EQ(press("tensimo.output.toggle"), "[tensimo] Control: OBS control unavailable");
    EXPECT_EQ(requests(*app_).size(), 4u);
}

// The app takes a request and closes its pipes before it answers; then a press
// meets the app in the middle of closing. Each press ends once, nothing is sent
// again, and once the app is back the source streams and its presses count again.
TEST_F(AppControl, PressWhileTheAppClosesEndsOnce) {
    ASSERT_EQ(app_->run("control silent"), "ok");
    const int warned = logged_count(not_confirmed);
    const int done = logged_count(completed);
    const obs_hotkey_id toggle = source_hotkey(source_, "tensimo.output.toggle");
    press_hotkey(toggle);
    ASSERT_TRUE(test::wait_until([&] { return requests(*app_).size() == 1; })) << "the request never came";
    ASSERT_EQ(app_->run("stop"), "ok");
    EXPECT_TRUE(test::wait_until([&] { return logged_count(not_confirmed) > warned; }))
        << "the press never ended";
    EXPECT_EQ(logged_count(completed), done) << "an unanswered request was reported done";
    EXPECT_EQ(requests(*app_).size(), 1u);

    ASSERT_EQ(app_->run("control check"), "ok");
    ASSERT_EQ(app_->run("start"), "ok");
    ASSERT_TRUE(connected(2)) << "the source never read the app again";
    settled();
    // Pressed and closed at once: it is sent before the app goes or refused or failed
    // after, but it ends, and at most once.
    const int ended = logged_count(completed) + logged_count(failed) + logged_count(refused);
    press_hotkey(toggle);
    ASSERT_EQ(app_->run("stop"), "ok");
    EXPECT_TRUE(test::wait_until([&] {
        return logged_count(completed) + logged_count(failed) + logged_count(refused) > ended;
    })) << "the press never ended";
    EXPECT_LE(requests(*app_).size(), 2u);

    ASSERT_EQ(app_->run("start"), "ok");
    ASSERT_TRUE(connected(3)) << "the source never read the app again";
    const std::size_t sent = requests(*app_).size();
    settled();
    EXPECT_EQ(press("tensimo.output.toggle"), completed);
    EXPECT_EQ(requests(*app_).size(), sent + 1);
}

}  // namespace
}  // namespace tensimo::host
