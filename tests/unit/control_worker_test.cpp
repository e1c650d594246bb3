#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "control/control_request.hpp"
#include "controlled_supply.hpp"
#include "worker/status_line.hpp"

namespace tensimo {
namespace {

using namespace std::chrono_literals;
using test::clear_log;
using test::completed_line;
using test::control_failed_line;
using test::count_logged;
using test::direct_settings;
using test::holds_throughout;
using test::idle_supply;
using test::ignored_line;
using test::preset_refused_line;
using test::wait_until;

// What the worker does with presses on a real source polling a simulated KA3005P.
class ControlWorker : public test::ControlledSupply {
protected:
    void SetUp() override {
        simulator_ = std::make_unique<sim::Simulator>(idle_supply("KA3005P", false));
        host_ = create_controlling(*simulator_, "KA3005P");
        ASSERT_NE(host_, nullptr);
        ASSERT_TRUE(wait_until([&] { return shows_output(source(), false); }))
            << status_key(displayed(source()).status);
        clear_log();
        simulator_->clear_received();
    }

    Source& source() { return source_of(host_); }
    sim::Simulator& supply() { return *simulator_; }

    // The connection the worker polls; holding its lock parks the worker's next
    // poll, as a slow supply would.
    std::shared_ptr<Bus> worker_bus() {
        return acquire_bus(direct_settings("KA3005P", simulator_->endpoint()));
    }

    // Holds the line while `during` runs, once the worker is stuck waiting for it
    // in its poll rather than between cycles, and for `hold` after.
    // A press counts only on a fresh display with a known output; on a starved
    // machine the poll before may have failed, so the line is let go and taken
    // again until the display it leaves behind is one a press is checked against.
    template <typename During>
    void with_worker_in_poll(std::chrono::milliseconds hold, During&& during) {
        const std::shared_ptr<Bus> bus = worker_bus();
        std::unique_lock held(bus->lock, std::defer_lock);
        const auto pressable = [&] { return fresh_for_a_press(); };
        ASSERT_TRUE(wait_until([&] {
            if (held.owns_lock())
                held.unlock();
            if (!wait_until(pressable))
                return false;
            held.lock();
            return wait_until([&] { return test::someone_waits_for(bus->lock); }) && pressable();
        }));
        during();
        std::this_thread::sleep_for(hold);
    }

    // What a press is checked against: a valid reading with a known output, young
    // enough that it is still fresh when the press reaches the check.
    bool fresh_for_a_press() {
        const Reading shown = displayed(source());
        return shown.valid && shown.output_known && steady_now() - shown.sampled_at < 1'000'000'000;
    }

    bool polled_since(Nanos moment) { return displayed(source()).sampled_at > moment; }

    // The worker has begun and finished a whole cycle after the moment, so a request
    // pending then would have been taken and handled before that cycle's poll.
    bool whole_cycle_since(Nanos moment) {
        if (!wait_until([&] { return polled_since(moment); }))
            return false;
        const Nanos first_poll = displayed(source()).sampled_at;
        return wait_until([&] { return polled_since(first_poll); });
    }

    std::unique_ptr<sim::Simulator> simulator_;
    obs_source_t* host_ = nullptr;
};

TEST_F(ControlWorker, PressSwitchesTheOutputOnceAndTheNextReadShowsIt) {
    ASSERT_TRUE(press_until_carried_out(source(), -1));
    EXPECT_EQ(count_logged(completed_line), 1);
    EXPECT_TRUE(supply_output_on(supply()));
    EXPECT_TRUE(wait_until([&] { return shows_output(source(), true); }));
    EXPECT_FALSE(source().inbox.busy);

    // Once the display shows the new state and the key spacing has passed, STOP works the same way.
    ASSERT_TRUE(press_until_carried_out(source(), -1));
    EXPECT_EQ(count_logged(completed_line), 2);
    EXPECT_FALSE(supply_output_on(supply()));
    EXPECT_EQ(times_sent(supply(), "OUT1"), 1);
    EXPECT_EQ(times_sent(supply(), "OUT0"), 1);
    // A press the time rules turned away sent nothing; none failed for another reason.
    EXPECT_EQ(count_logged(control_failed_line), count_logged(test::too_late_line));
}

TEST_F(ControlWorker, QuickPresetIsWrittenOnceAndConfirmed) {
    ASSERT_TRUE(press_until_carried_out(source(), 3));  // 12 V / 3 A
    EXPECT_EQ(count_logged(completed_line), 1);
    const std::string state = supply().command("get");
    EXPECT_NE(state.find("setv=12.000 seti=3.000"), std::string::npos) << state;
    EXPECT_NE(state.find("output=off"), std::string::npos) << state;
    EXPECT_EQ(times_sent(supply(), "ISET1:3.000"), 1);
    EXPECT_EQ(times_sent(supply(), "VSET1:12.000"), 1);
}

TEST_F(ControlWorker, SecondPressWithinHalfASecondIsRefused) {
    const Nanos first = steady_now();
    press(source(), -1);
    std::this_thread::sleep_for(300ms);
    press(source(), -1);
    if (steady_now() - first >= 480'000'000)
        GTEST_SKIP() << "the machine was too slow to press twice within half a second";
    EXPECT_EQ(count_logged(ignored_line), 1);
    ASSERT_TRUE(wait_until([&] { return count_logged(completed_line) == 1; }));
    EXPECT_TRUE(holds_throughout(
        [&] { return count_logged(completed_line) == 1 && times_sent(supply(), "OUT0") == 0; }, 500ms));
    EXPECT_EQ(times_sent(supply(), "OUT1"), 1);
    EXPECT_EQ(times_sent(supply(), "OUT0"), 0);
    EXPECT_TRUE(supply_output_on(supply()));
}

// The host routes hotkeys through its UI (as OBS does) while the guard lives, so
// that a routed press reaches the callback the way obs-websocket sends it.
struct RoutedHotkeys {
    RoutedHotkeys() { obs_hotkey_enable_callback_rerouting(true); }
    ~RoutedHotkeys() { obs_hotkey_enable_callback_rerouting(false); }
};

TEST_F(ControlWorker, EveryRemotePressSwitchesTheOutput) {
    const RoutedHotkeys routed;
    // Each press waits for the one before to finish, as a person at a panel would.
    for (int press = 0; press < 3; ++press)
        ASSERT_TRUE(press_until_carried_out(source(), -1, remote_press)) << "press " << press + 1;
    EXPECT_EQ(count_logged(completed_line), 3);
    EXPECT_EQ(times_sent(supply(), "OUT1"), 2);
    EXPECT_EQ(times_sent(supply(), "OUT0"), 1);
    EXPECT_TRUE(supply_output_on(supply()));
}

TEST_F(ControlWorker, PresetPressedRemotelyTwiceIsAppliedTwice) {
    const RoutedHotkeys routed;
    for (int press = 0; press < 2; ++press)
        ASSERT_TRUE(press_until_carried_out(source(), 3, remote_press)) << "press " << press + 1;
    EXPECT_EQ(count_logged(completed_line), 2);
    EXPECT_EQ(times_sent(supply(), "VSET1:12.000"), 2);
    EXPECT_EQ(times_sent(supply(), "ISET1:3.000"), 2);
    EXPECT_FALSE(supply_output_on(supply()));
}

TEST_F(ControlWorker, HeldKeyMakesOneRequestAndItsReleaseNone) {
    // A key bound to START/STOP, held down on the X server for two seconds (the host
    // reads the keyboard's state itself) and let go: the spacing and the busy flag
    // alone would let a second press through by the end. F7 is bound nowhere else,
    // not in the demo's scene either, should another program share the display.
    if (std::system("command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "xdotool is needed to hold a key down";
    obs_key_combination_t held_key{0, obs_key_from_name("OBS_KEY_F7")};
    obs_hotkey_load_bindings(source().hotkeys.toggle, &held_key, 1);
    ASSERT_EQ(std::system("xdotool keydown F7"), 0);
    // While the key is down, never more than the one request goes out.
    const bool one_request_while_held =
        holds_throughout([&] { return times_sent(supply(), "OUT1") <= 1; }, 2s);
    ASSERT_EQ(std::system("xdotool keyup F7"), 0);
    EXPECT_TRUE(one_request_while_held);
    // The one request ends in one line: completed, or, on a machine so starved
    // that the supply's answer came too late, failed; either way never repeated.
    ASSERT_TRUE(wait_until([&] { return count_logged("[tensimo]") >= 1; }));
    EXPECT_TRUE(holds_throughout([&] { return count_logged("[tensimo]") == 1; }, 500ms));
    obs_hotkey_load_bindings(source().hotkeys.toggle, nullptr, 0);
    EXPECT_EQ(count_logged(completed_line) + count_logged(control_failed_line), 1);
    EXPECT_LE(times_sent(supply(), "OUT1"), 1);
    EXPECT_EQ(times_sent(supply(), "OUT0"), 0);
}

TEST_F(ControlWorker, RefusalNamesTheSourceAndItsReasonInTheLogAndOnTheStatusLine) {
    const char* named = "[tensimo] Bench supply: Quick preset ignored: output must be OFF";
    obs_source_set_name(host_, "Bench supply");
    ASSERT_TRUE(press_until_carried_out(source(), -1));
    ASSERT_TRUE(wait_until([&] { return shows_output(source(), true); }));
    clear_log();
    press(source(), 2);
    EXPECT_EQ(count_logged(preset_refused_line), 1) << "the line every refusal of the kind writes";
    ASSERT_TRUE(wait_until([&] { return count_logged(named) == 1; }));
    const auto shown = [&] {
        SourceSettings settings;
        Reading reading;
        {
            std::lock_guard lock(source().board.mutex);
            settings = source().board.settings;
            reading = source().board.display;
        }
        return status_text(settings, reading);
    };
    EXPECT_TRUE(wait_until([&] { return shown() == "Quick preset ignored: output must be OFF"; })) << shown();
    // Held for a few seconds over fresh readings, then the line is the supply's again.
    EXPECT_TRUE(wait_until([&] { return shown().ends_with("OUTPUT ON"); }, 10s)) << shown();
    EXPECT_EQ(count_logged(named), 1);
    EXPECT_EQ(times_sent(supply(), "VSET1:5.000"), 0);
}

TEST_F(ControlWorker, RequestReachedLateIsCancelledInTheSourceLanguageWithoutTraffic) {
    with_worker_in_poll(1600ms, [&] {
        press(source(), -1);
        EXPECT_EQ(count_logged(ignored_line), 0) << "the display was fresh at the press";
        EXPECT_TRUE(source().inbox.busy);
    });
    ASSERT_TRUE(wait_until([&] { return !source().inbox.busy; }));
    EXPECT_EQ(count_logged("[tensimo] Control: Stale START/STOP cancelled"), 1);
    EXPECT_EQ(count_logged(completed_line), 0);
    EXPECT_EQ(times_sent(supply(), "OUT1"), 0);
    EXPECT_FALSE(supply_output_on(supply()));
}

TEST_F(ControlWorker, UpdateBeforePickUpDropsTheRequestSilently) {
    with_worker_in_poll(100ms, [&] {
        press(source(), -1);
        ASSERT_TRUE(source().inbox.busy);
        update_host(host_, R"({"interval":60})");
        EXPECT_FALSE(source().inbox.busy);
        std::lock_guard lock(source().board.mutex);
        EXPECT_FALSE(source().inbox.pending.has_value());
    });
    ASSERT_TRUE(whole_cycle_since(steady_now()));
    EXPECT_EQ(count_logged("[tensimo]"), 0);
    EXPECT_EQ(times_sent(supply(), "OUT1"), 0);
    EXPECT_FALSE(supply_output_on(supply()));

    // Nothing is left in flight: the next press after the key spacing goes through.
    ASSERT_TRUE(wait_until([&] { return shows_output(source(), false); }));
    ASSERT_TRUE(press_until_carried_out(source(), -1));
    EXPECT_EQ(count_logged(completed_line), 1);
    EXPECT_EQ(times_sent(supply(), "OUT1"), 1);
}

TEST_F(ControlWorker, FrontPanelChangeBeforePickUpIsReportedInTheSourcesLanguage) {
    with_worker_in_poll(100ms, [&] {
        press(source(), -1);
        ASSERT_EQ(supply().command("front-panel on").substr(0, 2), "OK");
    });
    ASSERT_TRUE(wait_until([&] { return !source().inbox.busy; }));
    EXPECT_EQ(count_logged("[tensimo] Control: Output state changed; START/STOP skipped"), 1);
    EXPECT_EQ(times_sent(supply(), "OUT1") + times_sent(supply(), "OUT0"), 0);
    EXPECT_TRUE(supply_output_on(supply()));
}

TEST_F(ControlWorker, PressAfterACycleBeganGoesOutBeforeThatCyclesMeasurements) {
    with_worker_in_poll(0ms, [&] {
        press(source(), -1);
        ASSERT_TRUE(source().inbox.busy);
        supply().clear_received();
    });
    ASSERT_TRUE(wait_until([&] { return outcomes() == 1; }));
    if (count_logged(test::too_late_line) == 1)
        GTEST_SKIP() << "the machine was too slow to reach the request within its lifetime";
    ASSERT_EQ(count_logged(completed_line), 1);
    const std::vector<std::string> sent = supply().received();
    // The worker was already in its cycle when the key went down: only the exchange
    // on the wire then (the output state) may come before the command, not the
    // cycle's measurements.
    const auto command = std::find(sent.begin(), sent.end(), "OUT1");
    ASSERT_NE(command, sent.end());
    EXPECT_EQ(std::count(sent.begin(), command, "VOUT1?") + std::count(sent.begin(), command, "IOUT1?"), 0)
        << testing::PrintToString(sent);
    EXPECT_EQ(times_sent(supply(), "OUT1"), 1);
    // The display then shows what the command left, from a reading taken after it.
    EXPECT_TRUE(wait_until([&] { return shows_output(source(), true); }));
}

TEST_F(ControlWorker, PressDuringShutdownDoesNothing) {
    source().shutdown();
    {
        // A display that every guard would accept, so only the stop flag refuses.
        std::lock_guard lock(source().board.mutex);
        source().board.display.valid = true;
        source().board.display.output_known = true;
        source().board.display.sampled_at = steady_now();
    }
    clear_log();
    press(source(), -1);
    press(source(), 0);
    EXPECT_EQ(count_logged("[tensimo]"), 0);
    EXPECT_FALSE(source().inbox.busy);
    {
        std::lock_guard lock(source().board.mutex);
        EXPECT_FALSE(source().inbox.pending.has_value());
    }
    accept_control_request(source().board, source().inbox, -1);
    std::lock_guard lock(source().board.mutex);
    EXPECT_TRUE(source().inbox.pending.has_value()) << "the guards alone would have queued it";
}

}  // namespace
}  // namespace tensimo
