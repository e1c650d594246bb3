// Supplies that fall silent or answer garbage over Wine's COM ports, against the
// simulators the runner starts (simulated_line.hpp): the same pauses before the
// line is touched again as on Linux. Each case clears its fault at the end.
//
// What Wine cannot show about COM ports, so no case here tries: a second open of
// a port already open (Windows refuses it, the port being opened without
// sharing; Wine opens it again), and listing the simulator's port
// (QueryDosDeviceW of Wine 8 does not report a dosdevices link added to the
// prefix, so the COM list misses it; the open by name still works).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "devices/pause.hpp"
#include "devices_sim.hpp"
#include "simulated_line.hpp"

namespace tensimo {
namespace {

using test::poll_once;
using test::SimulatorLog;
using test::waiting_status;

constexpr Nanos one_second = 1'000'000'000;
constexpr Nanos reply_window = 500'000'000;  // how long a text query waits for its reply

struct FaultCase {
    const char* fault;
    const char* status;
};

// A fault the test clears when it ends, whatever happened on the way.
struct ActiveFault {
    const test::SimulatedLine& line;
    ActiveFault(const test::SimulatedLine& l, const char* fault) : line(l) {
        EXPECT_EQ(line.command(std::string("fault ") + fault).substr(0, 2), "OK") << fault;
    }
    ~ActiveFault() { EXPECT_EQ(line.command("fault none").substr(0, 2), "OK"); }
    ActiveFault(const ActiveFault&) = delete;
    ActiveFault& operator=(const ActiveFault&) = delete;
};

// A KORAD that stops answering or answers nonsense: one reading with the failure,
// the port closed, a second without a word on the wire, then the port reopened.
TEST(WineDeviceFaults, SilentOrGarbledKoradClosesTheBusAndPausesOneSecond) {
    REQUIRE_LINE(line, "KA3005P");
    const SourceSettings s = test::direct_settings(line->model, line->com);
    const std::shared_ptr<Bus> bus = acquire_bus(s);
    ASSERT_TRUE(poll_once(*bus, s).valid);
    for (const FaultCase& c :
         {FaultCase{"silent", "Brak odpowiedzi zasilacza"}, FaultCase{"garbage", "Nieprawidłowy pomiar"}}) {
        SCOPED_TRACE(c.fault);
        {
            ActiveFault fault(*line, c.fault);
            const Nanos started = steady_now();
            const Reading failed = poll_once(*bus, s);
            const Nanos ended = steady_now();
            EXPECT_FALSE(failed.valid);
            EXPECT_EQ(status_key(failed.status), c.status);
            EXPECT_FALSE(failed.output_known);  // the output query failed too, without failing the cycle
            EXPECT_FALSE(bus->is_open());
            if (std::string(c.fault) == "silent") {
                // The unanswered status query and voltage query each waited out their window.
                EXPECT_GE(ended - started, 2 * reply_window);
            }
            EXPECT_GE(bus->reconnect_at, started + one_second);
            EXPECT_LE(bus->reconnect_at, ended + one_second);

            SimulatorLog log(line->log);
            const Reading waiting = poll_once(*bus, s);
            EXPECT_FALSE(waiting.valid);
            EXPECT_EQ(status_key(waiting.status), waiting_status);
            EXPECT_EQ(log.since_mark(), test::Requests{}) << "the line was touched during the pause";
        }
        pause_for(bus->reconnect_at - steady_now() + ms_to_ns(5));
        // A late reply of the garbled exchange may spoil the first poll on the
        // reopened line; the source is back once one poll reads it.
        Reading back;
        EXPECT_TRUE(test::wait_until([&] {
            back = poll_once(*bus, s);
            return back.valid;
        })) << status_key(back.status);
    }
}

// A RIDEN slave that stops answering or answers with a broken frame waits two
// seconds on its own; the port stays open (its error state cleared) for the
// other slaves that may share it.
TEST(WineDeviceFaults, FailingRidenSlaveWaitsTwoSecondsWithThePortKeptOpen) {
    REQUIRE_LINE(line, "RD6006");
    const SourceSettings s = test::direct_settings(line->model, line->com);
    const std::shared_ptr<Bus> bus = acquire_bus(s);
    ASSERT_TRUE(poll_once(*bus, s).valid);
    for (const char* fault_name : {"silent", "garbage"}) {
        SCOPED_TRACE(fault_name);
        {
            ActiveFault fault(*line, fault_name);
            const Nanos started = steady_now();
            const Reading failed = poll_once(*bus, s);
            const Nanos ended = steady_now();
            EXPECT_FALSE(failed.valid);
            EXPECT_EQ(status_key(failed.status),
                      "Brak poprawnej odpowiedzi RIDEN — sprawdź adres Modbus i model");
            EXPECT_TRUE(bus->com_handle.is_open());
            EXPECT_EQ(bus->reconnect_at, 0);
            EXPECT_GE(bus->slave_backoff[s.slave], started + 2 * one_second);
            EXPECT_LE(bus->slave_backoff[s.slave], ended + 2 * one_second);

            SimulatorLog log(line->log);
            EXPECT_EQ(status_key(poll_once(*bus, s).status), waiting_status);
            EXPECT_EQ(log.since_mark(), test::Requests{}) << "the slave was asked during its pause";
        }
        pause_for(bus->slave_backoff[s.slave] - steady_now() + ms_to_ns(5));
        Reading back;
        EXPECT_TRUE(test::wait_until([&] {
            back = poll_once(*bus, s);
            return back.valid;
        })) << status_key(back.status);
    }
}

}  // namespace
}  // namespace tensimo
