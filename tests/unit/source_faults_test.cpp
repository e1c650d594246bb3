// Whole sources on simulated supplies whose line breaks: the plug pulled in the
// middle of a poll and in the middle of a control sequence, an adapter failing
// with EIO, supplies that answer garbage for ever. Watched through the display the
// render thread draws, the worker thread's processor time and the supply's own
// record of what reached it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "controlled_supply.hpp"
#include "recovery_bounds.hpp"
#include "thread_cpu.hpp"
#include "worker/publish.hpp"

namespace tensimo {
namespace {

using namespace std::chrono_literals;
using test::count_logged;
using test::reconnect_pause;
using test::scheduling_slack;
using test::wait_until;

constexpr const char* com_error = "Błąd COM";
constexpr const char* port_unavailable = "Port COM zajęty lub niedostępny";
constexpr Nanos port_settle_time = 300'000'000;

std::string link_for(const std::string& tag) {
    return (std::filesystem::temp_directory_path() /
            ("tensimo-faults-" + tag + "-" + std::to_string(steady_now())))
        .string();
}

bool ok(const std::string& answer) { return answer.starts_with("OK"); }

// Every change of what a source displays, seen by a thread that looks every
// millisecond or so; on a busy machine it may miss a short-lived state, never
// invent one.
class DisplayRecorder {
public:
    explicit DisplayRecorder(Source& source)
        : thread_([this, &source] {
              while (!done_) {
                  Reading shown;
                  {
                      std::lock_guard lock(source.board.mutex);
                      shown = source.board.display;
                  }
                  {
                      std::lock_guard lock(mutex_);
                      if (seen_.empty() || !(seen_.back().second == shown))
                          seen_.emplace_back(steady_now(), shown);
                  }
                  std::this_thread::sleep_for(1ms);
              }
          }) {}
    ~DisplayRecorder() { stop(); }

    void stop() {
        done_ = true;
        if (thread_.joinable())
            thread_.join();
    }

    std::vector<std::pair<Nanos, Reading>> seen() const {
        std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<Nanos, Reading>> seen_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

class SourceFaults : public test::ControlledSupply {
protected:
    obs_source_t* create_on(const std::string& model, const std::string& com, int interval) {
        return create_host_source(R"({"enabled":true,"control_enabled":true,"model":")" + model +
                                  R"(","com":")" + com + R"(","interval":)" + std::to_string(interval) +
                                  R"(,"language":"en"})");
    }

    static bool fresh(Source& source) {
        const Reading shown = displayed(source);
        return shown.valid && steady_now() - shown.sampled_at < 500'000'000;
    }

    static std::string shown_status(Source& source) {
        SourceSettings settings;
        Reading shown;
        {
            std::lock_guard lock(source.board.mutex);
            settings = source.board.settings;
            shown = source.board.display;
        }
        return status_text(settings, shown);
    }
};

// The line drops while the current's reply is on its way: the part that came is no
// measurement, the source says the COM port failed, and once the supply is back
// the display is live again after one reconnect pause and one cycle.
TEST_F(SourceFaults, UnpluggedInTheMiddleOfAPollAndBackWithinOnePauseAndACycle) {
    sim::SimConfig config = test::loaded_supply("KA3005P");
    config.link = link_for("poll");
    sim::Simulator simulator(config);
    constexpr int interval_ms = 100;
    obs_source_t* host = create_on("KA3005P", config.link, interval_ms);
    ASSERT_NE(host, nullptr);
    Source& source = source_of(host);
    ASSERT_TRUE(wait_until([&] { return fresh(source); })) << status_key(displayed(source).status);

    DisplayRecorder recorder(source);
    ASSERT_TRUE(ok(simulator.command("unplug-at IOUT1? 2")));  // "1." of "1.500" gets through
    EXPECT_TRUE(wait_until([&] { return status_key(displayed(source).status) == com_error; }))
        << status_key(displayed(source).status);
    EXPECT_EQ(shown_status(source), "COM error");
    // The adapter is gone: an attempt to open it again fails, then the source waits.
    EXPECT_TRUE(wait_until([&] { return displayed(source).status.detail == port_unavailable; }));
    EXPECT_FALSE(fresh(source));

    const Nanos plugged_in = steady_now();
    ASSERT_TRUE(ok(simulator.command("reconnect")));
    ASSERT_TRUE(wait_until([&] { return fresh(source); })) << status_key(displayed(source).status);
    const Nanos back_after = steady_now() - plugged_in;
    recorder.stop();

    EXPECT_LE(back_after, reconnect_pause + ms_to_ns(interval_ms) + port_settle_time + scheduling_slack)
        << "back after " << back_after / 1'000'000 << " ms";
    for (const auto& [at, shown] : recorder.seen()) {
        if (shown.valid) {
            EXPECT_TRUE(shown.voltage == 12.0 && shown.current == 1.5)
                << "displayed " << shown.voltage << " V, " << shown.current << " A";
        }
    }
}

struct InterruptedControl {
    const char* model;
    bool output_on;                     // before the press
    int key;                            // -1 START/STOP, else the preset index
    const char* unplug_at;              // the request after which the line drops
    int reply_bytes;                    // how much of that request's reply gets out
    std::vector<const char*> commands;  // what the press sends, each at most once
    std::vector<const char*> logged;    // the failure as logged, in English: one of these
};

// The line drops in the middle of a control sequence. The request fails with its
// reason in the log, and nothing of it is sent again: not when the supply comes
// back, not later.
TEST_F(SourceFaults, ControlSequenceCutByAnUnplugIsNeverRepeated) {
    const std::vector<InterruptedControl> cases = {
        {"KA3005P", false, -1, "OUT1", 0, {"OUT1"}, {"COM error"}},
        {"KA3005P", false, 2, "VSET1:", 0, {"ISET1:2.000", "VSET1:5.000"}, {"COM error"}},
        {"KA3005P",
         false,
         3,
         "ISET1:",
         0,
         {"ISET1:3.000", "VSET1:12.000"},
         // The voltage write fails, unless the line's check before it finds the hang-up first.
         {"Failed to send START/STOP via COM", "COM error"}},
        {"KWR102", true, -1, "OUT:0", 0, {"OUT:0"}, {"COM error"}},
        {"RD6006",
         false,
         -1,
         "010600120001",
         3,
         {"01 06 00 12 00 01 E8 0F"},
         {"No valid RIDEN START/STOP echo; no retry"}},
    };
    for (const InterruptedControl& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " key " + std::to_string(c.key) + ", unplugged at " +
                     c.unplug_at);
        sim::SimConfig config = test::idle_supply(c.model, c.output_on);
        config.link = link_for("control");
        sim::Simulator simulator(config);
        obs_source_t* host = create_on(c.model, config.link, 50);
        ASSERT_NE(host, nullptr);
        Source& source = source_of(host);
        ASSERT_TRUE(wait_until([&] { return shows_output(source, c.output_on); }))
            << status_key(displayed(source).status);
        test::clear_log();

        ASSERT_TRUE(ok(simulator.command(std::string("unplug-at ") + c.unplug_at + " " +
                                         std::to_string(c.reply_bytes))));
        ASSERT_TRUE(press_until_carried_out(source, c.key)) << "the press was not carried out";
        int logged = 0;
        for (const char* reason : c.logged)
            logged += count_logged(std::string(test::control_failed_line) + reason);
        EXPECT_EQ(logged, 1);
        const auto sent = simulator.received();
        ASSERT_TRUE(std::find(sent.begin(), sent.end(), "unplugged") != sent.end());

        ASSERT_TRUE(ok(simulator.command("reconnect")));
        ASSERT_TRUE(wait_until([&] { return fresh(source); })) << status_key(displayed(source).status);
        // Polls go on over the line that came back; the command stays sent once.
        const std::size_t polled = simulator.received().size();
        EXPECT_TRUE(wait_until([&] { return simulator.received().size() > polled + 10; }));
        for (const char* command : c.commands)
            EXPECT_LE(times_sent(simulator, command), 1) << command;
        EXPECT_EQ(times_sent(simulator, c.commands.front()), 1) << "the first command did not go out";
        EXPECT_EQ(outcomes() - count_logged(test::too_late_line), 1);
        release(host);
    }
}

struct BrokenLine {
    const char* model;
    sim::Fault fault;
    const char* status;  // what the source shows, in English
};

// A supply that never gives a usable answer: each source on its line says why,
// whichever of them made the attempt that failed, the sources wait between
// attempts, and their workers stay nearly idle however long it lasts.
// Each change of the connection's state reaches the host's log once, in English and
// under the source's name, however many attempts the wait between them makes.
TEST_F(SourceFaults, EachChangeOfTheConnectionIsLoggedOnce) {
    sim::SimConfig config = test::loaded_supply("KA3005P");
    config.link = link_for("log");
    test::clear_log();
    obs_source_t* host = create_host_source(
        R"({"enabled":true,"model":"KA3005P","com":")" + config.link + R"(","interval":50,"language":"pl"})",
        "Bench KA");
    ASSERT_NE(host, nullptr);
    Source& source = source_of(host);
    const std::string gone = "[tensimo] Bench KA: COM port busy or unavailable";
    ASSERT_TRUE(wait_until([&] { return test::count_logged(gone) == 1; }));
    // Three more attempts, one a second, each failing for the same reason.
    EXPECT_TRUE(
        test::holds_throughout([&] { return test::count_logged("[tensimo] Bench KA:") == 1; }, 3200ms));

    // Renamed meanwhile: the next line names the source as it is called now.
    obs_source_set_name(host, "Bench KB");
    sim::Simulator simulator(config);  // the adapter is plugged in
    const std::string connected = "[tensimo] Bench KB: KA3005P · " + port_short_name(config.link);
    ASSERT_TRUE(wait_until([&] { return test::count_logged(connected) == 1; }));
    ASSERT_TRUE(wait_until([&] { return fresh(source); }));
    EXPECT_TRUE(
        test::holds_throughout([&] { return test::count_logged("[tensimo] Bench K") == 2; }, 500ms));
}

TEST_F(SourceFaults, LineThatNeverAnswersSenseKeepsTheWorkersQuiet) {
    const BrokenLine cases[] = {
        {"KA3005P", sim::Fault::eio, "COM error"},
        {"KA3005P", sim::Fault::garbage, "Invalid measurement"},
        {"KA3005P", sim::Fault::noise, "Invalid measurement"},
        {"KWR102", sim::Fault::noise, "Invalid response"},
        {"RD6006", sim::Fault::noise, "No valid RIDEN response — check Modbus address and model"},
    };
    constexpr auto window = 3000ms;
    constexpr auto most_of_a_core_spent = window / 10;
    for (const BrokenLine& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " fault " + std::to_string(static_cast<int>(c.fault)));
        sim::SimConfig config = test::loaded_supply(c.model);
        config.link = link_for("broken");
        config.device.fault = c.fault;
        sim::Simulator simulator(config);
        obs_source_t* first_host = create_on(c.model, config.link, 50);
        obs_source_t* second_host = create_on(c.model, config.link, 100);
        ASSERT_TRUE(first_host && second_host);
        Source& first = source_of(first_host);
        Source& second = source_of(second_host);
        for (Source* source : {&first, &second})
            // The cause stays on the line for the whole wait before the next attempt.
            EXPECT_TRUE(wait_until([&] {
                return shown_status(*source) == std::string(c.status) + " · waiting to reconnect";
            })) << shown_status(*source);

        const auto cpu_time = [&] {
            return test::cpu_time_of(first.worker_thread.native_handle()) +
                   test::cpu_time_of(second.worker_thread.native_handle());
        };
        const auto cpu_before = cpu_time();
        const bool never_valid = test::holds_throughout(
            [&] { return !displayed(first).valid && !displayed(second).valid; }, window);
        const auto cpu_used = cpu_time() - cpu_before;
        EXPECT_TRUE(never_valid);
        EXPECT_LT(cpu_used, most_of_a_core_spent)
            << "the workers used " << cpu_used.count() / 1'000'000 << " ms of processor time in 3 s";
        release(first_host);
        release(second_host);
    }
}

}  // namespace
}  // namespace tensimo
