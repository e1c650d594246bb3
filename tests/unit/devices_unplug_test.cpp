// A serial line that breaks under the poll: the plug pulled in the middle of a
// reply, and an adapter that fails every request with EIO.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "devices/pause.hpp"
#include "devices_sim.hpp"
#include "thread_cpu.hpp"
#include "waiting.hpp"

namespace tensimo::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* com_error = "Błąd COM";
constexpr const char* riden_unanswered = "Brak poprawnej odpowiedzi RIDEN — sprawdź adres Modbus i model";
// What one poll of a line that is gone may cost the processor: opening and a few
// system calls, nowhere near the half second a reply may take.
constexpr auto quiet_poll = 100ms;

std::string link_for(const std::string& tag) {
    return (std::filesystem::temp_directory_path() /
            ("tensimo-unplug-" + tag + "-" + std::to_string(steady_now())))
        .string();
}

bool ok(const std::string& answer) { return answer.starts_with("OK"); }

Reading poll_after_the_pause(Bus& bus, const SourceSettings& s) {
    pause_for(bus.reconnect_at - steady_now() + ms_to_ns(5));
    Reading r;
    EXPECT_TRUE(wait_until([&] {
        r = poll_once(bus, s);
        return r.valid;
    })) << status_key(r.status);
    return r;
}

struct PulledPlug {
    const char* model;
    const char* request;  // text command, or a Modbus frame's hex digits
    int reply_bytes;      // how much of the reply got through first
    const char* status;
};

// The reader has the first bytes of the reply when the line hangs up. What it has
// is no measurement ("1." of "1.500" reads as 1 A), and a line that is gone
// answers every read at once, which must not keep the poll busy until its limit.
TEST(DevicesUnplug, PlugPulledInTheMiddleOfAReplyFailsTheCycleAtOnce) {
    const PulledPlug cases[] = {
        {"KA3005P", "IOUT1?", 2, com_error},
        {"KWR102", "IOUT?", 2, com_error},
        {"RD6006", "0103000A000B", 9, riden_unanswered},
    };
    for (const PulledPlug& c : cases) {
        SCOPED_TRACE(c.model);
        sim::SimConfig config = loaded_supply(c.model);
        config.link = link_for(c.model);
        sim::Simulator simulator(config);
        const SourceSettings s = direct_settings(c.model, config.link);
        const std::shared_ptr<Bus> bus = acquire_bus(s);
        ASSERT_TRUE(poll_once(*bus, s).valid);

        ASSERT_TRUE(ok(
            simulator.command(std::string("unplug-at ") + c.request + " " + std::to_string(c.reply_bytes))));
        const auto cpu_before = cpu_time_of_this_thread();
        const Reading cut = poll_once(*bus, s);
        const auto cpu_used = cpu_time_of_this_thread() - cpu_before;
        ASSERT_EQ(simulator.received().back(), "unplugged") << "the plug was not pulled by that request";
        EXPECT_FALSE(cut.valid) << "a reply cut off by the hang-up was taken: " << cut.voltage << " V, "
                                << cut.current << " A";
        EXPECT_EQ(status_key(cut.status), c.status);
        EXPECT_FALSE(bus->is_open());
        EXPECT_LT(cpu_used, quiet_poll) << "the poll kept reading a line that was gone";
        EXPECT_EQ(status_key(poll_once(*bus, s).status), waiting_status);

        ASSERT_TRUE(ok(simulator.command("reconnect")));
        const Reading back = poll_after_the_pause(*bus, s);
        EXPECT_DOUBLE_EQ(back.current, 1.5);
    }
}

// An adapter whose every request ends in a hang-up: each attempt opens the port,
// fails with a COM error at once, and the source waits before the next one.
TEST(DevicesUnplug, AdapterFailingWithEioGivesAComErrorEveryTime) {
    for (const char* model : {"KA3005P", "KWR102"}) {
        SCOPED_TRACE(model);
        sim::SimConfig config = loaded_supply(model);
        config.link = link_for(model);
        config.device.fault = sim::Fault::eio;
        sim::Simulator simulator(config);
        const SourceSettings s = direct_settings(model, config.link);
        const std::shared_ptr<Bus> bus = acquire_bus(s);
        for (int attempt = 0; attempt < 2; ++attempt) {
            pause_for(bus->reconnect_at - steady_now() + ms_to_ns(5));
            const auto cpu_before = cpu_time_of_this_thread();
            const Reading failed = poll_once(*bus, s);
            const auto cpu_used = cpu_time_of_this_thread() - cpu_before;
            EXPECT_FALSE(failed.valid);
            EXPECT_FALSE(failed.output_known);
            EXPECT_EQ(status_key(failed.status), com_error);
            EXPECT_FALSE(bus->is_open());
            EXPECT_LT(cpu_used, quiet_poll) << "the poll kept reading a line that was gone";
            EXPECT_EQ(status_key(poll_once(*bus, s).status), waiting_status);
        }
        simulator.command("fault none");
        EXPECT_DOUBLE_EQ(poll_after_the_pause(*bus, s).voltage, 12.0);
    }
}

}  // namespace
}  // namespace tensimo::test
