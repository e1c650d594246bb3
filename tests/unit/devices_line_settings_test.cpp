// A serial line whose settings the system refuses. The test program carries its
// own tcsetattr, which the module's code linked into it calls instead of the C
// library's; armed, it refuses the next calls as a driver would, then hands the
// rest on to the real one.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <termios.h>

#include <atomic>
#include <cerrno>

#include "devices/pause.hpp"
#include "devices_sim.hpp"

namespace {

std::atomic<int> refused_line_settings{0};

}  // namespace

extern "C" int tcsetattr(int fd, int actions, const struct termios* settings) {
    using Real = int (*)(int, int, const struct termios*);
    static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "tcsetattr"));
    for (int left = refused_line_settings.load(); left > 0;)
        if (refused_line_settings.compare_exchange_weak(left, left - 1)) {
            errno = EIO;
            return -1;
        }
    return real(fd, actions, settings);
}

namespace tensimo::test {
namespace {

constexpr const char* cannot_configure = "Nie można ustawić portu COM";

// Polls until a reading is valid or ten seconds pass; the pauses after a
// failure decide when the next open comes.
Reading first_valid_poll(Bus& bus, const SourceSettings& s) {
    const Nanos deadline = steady_now() + ms_to_ns(10000);
    Reading r = poll_once(bus, s);
    while (!r.valid && steady_now() < deadline) {
        pause_for(ms_to_ns(20));
        r = poll_once(bus, s);
    }
    return r;
}

// Every family, RIDEN's slave back-off included: a port whose settings failed is
// closed, the failure is what the user sees, and the next open configures it.
TEST(DevicesLineSettings, RefusedOnceThenConfiguredOnTheNextOpen) {
    for (const char* model : {"RD6006", "KA3005P", "KWR102"}) {
        SCOPED_TRACE(model);
        sim::Simulator simulator(loaded_supply(model));
        const SourceSettings s = direct_settings(model, simulator.endpoint());
        const std::shared_ptr<Bus> bus = acquire_bus(s);

        refused_line_settings = 1;
        const Reading refused = poll_once(*bus, s);
        EXPECT_EQ(refused_line_settings.load(), 0) << "the line was never configured";
        EXPECT_FALSE(refused.valid);
        EXPECT_EQ(status_key(refused.status), cannot_configure);
        EXPECT_FALSE(bus->com_handle.is_open()) << "a port without its settings stays in use";

        const Reading next = first_valid_poll(*bus, s);
        EXPECT_TRUE(next.valid) << status_key(next.status);
        EXPECT_DOUBLE_EQ(next.voltage, 12.0);
        EXPECT_DOUBLE_EQ(next.current, 1.5);
    }
}

}  // namespace
}  // namespace tensimo::test
