// Bridge sources whose companion app misbehaves: it quits in the middle of a
// control request and comes back, or sends a line of a megabyte.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "bridge_app_sim.hpp"
#include "controlled_supply.hpp"
#include "recovery_bounds.hpp"
#include "thread_cpu.hpp"

namespace tensimo {
namespace {

using namespace std::chrono_literals;
using test::count_logged;
using test::wait_until;

constexpr const char* no_confirmation = "START/STOP not confirmed; the command is not repeated";
constexpr const char* invalid_data = "Nieprawidłowe dane Tensimoa";
constexpr Nanos bridge_period = 50'000'000;

std::size_t lines_in(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class BridgeFaults : public test::ControlledSupply {
protected:
    void SetUp() override {
        app_ = std::make_unique<test::AppSim>(dir_.path(), test::AppSim::Options{});
        ASSERT_TRUE(app_->started()) << app_->failure();
        host_ =
            create_host_source(R"({"enabled":true,"control_enabled":true,"mode":"bridge","language":"en"})");
        ASSERT_NE(host_, nullptr);
        ASSERT_TRUE(wait_until([&] { return live(); })) << status_key(displayed(source()).status);
    }

    void command(const std::string& text) { ASSERT_EQ(app_->run(text), "ok") << text; }
    Source& source() { return source_of(host_); }

    // Fresh, with the output state and the session a press needs.
    bool live() {
        const Reading shown = displayed(source());
        return shown.valid && shown.output_known && !shown.control_session.empty() &&
               steady_now() - shown.sampled_at < 500'000'000;
    }

    test::ScratchDir dir_;
    test::ScopedEnvironment runtime_dir_{"XDG_RUNTIME_DIR", dir_.path().c_str()};
    std::unique_ptr<test::AppSim> app_;
    obs_source_t* host_ = nullptr;
};

// The app takes a START/STOP request and quits before answering. The request ends
// as unconfirmed, is not sent again when the app is back, and the next press works.
TEST_F(BridgeFaults, AppQuitsInTheMiddleOfAControlRequestAndComesBack) {
    command("control silent");
    test::clear_log();
    press(source(), -1);
    ASSERT_TRUE(wait_until([&] { return lines_in(app_->control_log()) == 1; })) << "the request never came";
    command("stop");
    ASSERT_TRUE(wait_until([&] { return outcomes() == 1; }));
    EXPECT_EQ(count_logged(std::string(test::control_failed_line) + no_confirmation), 1);
    EXPECT_TRUE(wait_until([&] { return !displayed(source()).valid; }));

    command("control check");
    const Nanos back_at = steady_now();
    command("start");
    ASSERT_TRUE(wait_until([&] { return live(); })) << status_key(displayed(source()).status);
    const Nanos back_after = steady_now() - back_at;
    EXPECT_LE(back_after, test::reconnect_pause + bridge_period + test::scheduling_slack)
        << "back after " << back_after / 1'000'000 << " ms";
    EXPECT_TRUE(test::holds_throughout([&] { return lines_in(app_->control_log()) == 1; }, 1s))
        << "the unanswered request was sent again";

    // The output is still on (the app never acted), so this press asks for STOP.
    ASSERT_TRUE(displayed(source()).output_on);
    ASSERT_TRUE(press_until_carried_out(source(), -1));
    EXPECT_EQ(count_logged(test::completed_line), 1);
    EXPECT_EQ(lines_in(app_->control_log()), 2u);
    EXPECT_TRUE(wait_until([&] { return live() && !displayed(source()).output_on; }));
}

// A line of a megabyte is more than the reader keeps: the source says the app's
// data is invalid, drops the connection instead of growing its buffer, and reads
// the app again after the pause, without keeping its worker busy on the way.
TEST_F(BridgeFaults, MegabyteLineFromTheAppIsRefusedAndTheSourceComesBack) {
    SourceSettings settings;
    {
        std::lock_guard lock(source().board.mutex);
        settings = source().board.settings;
    }
    const std::shared_ptr<Bus> bus = acquire_bus(settings);
    std::size_t largest_buffer = 0;
    const auto cpu_before = test::cpu_time_of(source().worker_thread.native_handle());
    const auto wall_before = std::chrono::steady_clock::now();
    command("long 1048576");
    // The line's failure stays on the connection after the status line has moved on,
    // so a test thread that a loaded machine leaves waiting cannot miss the refusal.
    const bool refused = wait_until([&] {
        std::lock_guard lock(bus->lock);
        largest_buffer = std::max(largest_buffer, bus->pipe_buffer.size());
        return bus->failure.reason == invalid_data;
    });
    EXPECT_TRUE(refused) << status_key(displayed(source()).status);
    // The reading shown before the line can still be fresh when the refusal is
    // seen: only one sampled after it shows the source back.
    const Nanos refused_at = steady_now();
    Reading back;
    ASSERT_TRUE(wait_until([&] {
        back = displayed(source());
        return live() && back.sampled_at > refused_at;
    })) << status_key(displayed(source()).status);
    const auto cpu_used = test::cpu_time_of(source().worker_thread.native_handle()) - cpu_before;
    const auto wall = std::chrono::steady_clock::now() - wall_before;
    EXPECT_LE(largest_buffer, 65536u + 16384u);
    // A worker spinning on the oversized line would use most of the time it took to
    // come back; reading and dropping the line once takes a small part of it, however
    // slowly a loaded or instrumented machine runs.
    EXPECT_LT(cpu_used, std::max<std::chrono::nanoseconds>(300ms, wall / 4))
        << "the worker used " << cpu_used.count() / 1'000'000 << " ms in "
        << std::chrono::duration_cast<std::chrono::milliseconds>(wall).count() << " ms";
    EXPECT_EQ(back.voltage, 12.0);
}

}  // namespace
}  // namespace tensimo
