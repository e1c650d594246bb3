// Control through the host's hotkey machinery (routed presses, as obs-websocket
// triggers them, each let go again): START/STOP and a quick preset reach the supply
// as the exact requests the Linux build sends, each confirmed by a read-back and
// never repeated; the sheet's button binds Ctrl+Alt+1…6 to the six presets.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "host.hpp"
#include "simulated_line.hpp"
#include "wait_until.hpp"

namespace tensimo::host {
namespace {

using test::Requests;

// Whether `wanted` appears in `seen` in this order, other requests (the polls) between.
bool in_order(const Requests& seen, const Requests& wanted) {
    auto at = seen.begin();
    for (const std::string& request : wanted) {
        at = std::find(at, seen.end(), request);
        if (at == seen.end())
            return false;
        ++at;
    }
    return true;
}

long count(const Requests& seen, const std::string& request) {
    return std::count(seen.begin(), seen.end(), request);
}

class Control : public testing::Test {
protected:
    void SetUp() override {
        line_ = test::simulated_line("CONTROL");
        if (!line_)
            GTEST_SKIP() << "no simulated supply for control";
        // Every case starts with the supply's output off.
        ASSERT_EQ(line_->command("output off").substr(0, 2), "OK");
        test::SimulatorLog log(line_->log);
        const std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        source_ = create_source("control " + name,
                                R"({"enabled":true,"control_enabled":true,"model":"KA3005P","com":")" +
                                    line_->com + R"(","layout":"tiles","animated_waves":false})");
        ASSERT_NE(source_, nullptr);
        // A press counts once a fresh reading shows the output state.
        ASSERT_TRUE(test::wait_until([&] { return count(log.since_mark(), "STATUS?") >= 3; }))
            << "not polled";
    }
    void TearDown() override { remove_source(source_); }

    // Presses the hotkey and returns the requests up to the read-back of `last`.
    // With `release`, the key is let go after the press, as a keyboard does.
    Requests press_until(const std::string& hotkey, const Requests& expected, bool release = false) {
        test::SimulatorLog log(line_->log);
        const obs_hotkey_id id = source_hotkey(source_, hotkey);
        EXPECT_NE(id, OBS_INVALID_HOTKEY_ID) << hotkey;
        press_hotkey(id);
        if (release)
            obs_hotkey_trigger_routed_callback(id, false);
        Requests seen;
        EXPECT_TRUE(test::wait_until([&] { return in_order(seen = log.since_mark(), expected); }))
            << hotkey << ": expected requests not seen; " << seen.size() << " requests";
        // The read-back was seen; a repeated command would follow within a few polls.
        test::wait_until([&] { return (seen = log.since_mark()).size() >= 20; }, std::chrono::seconds(5));
        return seen;
    }

    std::optional<test::SimulatedLine> line_;
    obs_source_t* source_ = nullptr;
};

TEST_F(Control, StartStopSwitchesOnceEachWay) {
    Requests seen = press_until("tensimo.output.toggle", {"STATUS?", "OUT1", "STATUS?"}, true);
    EXPECT_EQ(count(seen, "OUT1"), 1) << "START is never repeated";
    EXPECT_EQ(count(seen, "OUT0"), 0);
    EXPECT_TRUE(test::wait_until([&] { return logged("Control command completed"); }));
    seen = press_until("tensimo.output.toggle", {"STATUS?", "OUT0", "STATUS?"}, true);
    EXPECT_EQ(count(seen, "OUT0"), 1) << "STOP is never repeated";
    EXPECT_EQ(count(seen, "OUT1"), 0);
}

// A remote panel (obs-websocket's TriggerHotkeyByName) presses and never releases;
// libobs itself never repeats a press of a held binding, so each press counts.
TEST_F(Control, EveryPanelPressCounts) {
    press_until("tensimo.output.toggle", {"STATUS?", "OUT1", "STATUS?"});
    const Requests seen = press_until("tensimo.output.toggle", {"STATUS?", "OUT0", "STATUS?"});
    EXPECT_EQ(count(seen, "OUT0"), 1);
}

TEST_F(Control, QuickPresetWritesCurrentThenVoltageAndReadsBack) {
    const Requests seen = press_until(
        "tensimo.preset.4", {"STATUS?", "ISET1:3.000", "VSET1:12.000", "VSET1?", "ISET1?", "STATUS?"}, true);
    EXPECT_EQ(count(seen, "ISET1:3.000"), 1);
    EXPECT_EQ(count(seen, "VSET1:12.000"), 1);
}

TEST_F(Control, TheButtonBindsCtrlAltOneToSix) {
    obs_properties_t* sheet = obs_source_properties(source_);
    ASSERT_NE(sheet, nullptr);
    obs_property_t* button = obs_properties_get(sheet, "bind_presets");
    ASSERT_NE(button, nullptr);
    obs_property_button_clicked(button, source_);
    for (int preset = 0; preset < 6; ++preset) {
        const obs_hotkey_id id = source_hotkey(source_, "tensimo.preset." + std::to_string(preset + 1));
        obs_data_array_t* bindings = obs_hotkey_save(id);
        ASSERT_EQ(obs_data_array_count(bindings), 1u) << preset;
        obs_data_t* binding = obs_data_array_item(bindings, 0);
        EXPECT_EQ(std::string(obs_data_get_string(binding, "key")), "OBS_KEY_" + std::to_string(preset + 1));
        EXPECT_TRUE(obs_data_get_bool(binding, "control"));
        EXPECT_TRUE(obs_data_get_bool(binding, "alt"));
        EXPECT_FALSE(obs_data_get_bool(binding, "shift"));
        obs_data_release(binding);
        obs_data_array_release(bindings);
    }
    obs_properties_destroy(sheet);
}

}  // namespace
}  // namespace tensimo::host
