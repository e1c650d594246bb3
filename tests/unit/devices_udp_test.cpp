/*
 * Polls simulated KWR102 supplies over the network and checks the readings and status texts that
 * come back. The suite starts both simulators once and the tests share them, so SetUp brings the
 * first one back to a known state before each test. A test acquires a Bus for its settings and
 * reads through it with poll_once, while first_->command changes the simulated device from the
 * other side. Without a usable network or simulators the tests are skipped, not failed.
 */
#include <gtest/gtest.h>

#include <memory>

#include "devices/pause.hpp"
#include "devices_sim.hpp"
#include "sim/sim_process.hpp"
#include "test_network.hpp"

namespace tensimo::test {
namespace {

// Simulated KWR102s in a network namespace of their own: device A on .2, which
// also has a stray talker on .4, and device B on .3.
class DevicesUdpNamespace : public testing::Test {
protected:
    static void SetUpTestSuite() {
        network_ = std::make_unique<TestNetwork>("udp");
        if (!network_->problem().empty())
            return;
        try {
            // 8 Ω at 12 V draw 1.5 A, under the 2 A limit, so the full set voltage is read back;
            // the second supply gives 5 V into 5 Ω, 1 A.
            first_ = network_->start_kwr102("2", {"--set-v", "12", "--set-i", "2", "--load", "8",
                                                  "--stray-from", network_->address("4")});
            second_ = network_->start_kwr102("3", {"--set-v", "5", "--set-i", "2", "--load", "5"});
        } catch (const std::exception& failure) {
            skip_reason_ = std::string("simulator did not start: ") + failure.what();
        }
    }

    static void TearDownTestSuite() {
        // The simulators were started through the network, so they end before it does.
        first_.reset();
        second_.reset();
        network_.reset();
    }

    void SetUp() override {
        // Both checks come before first_ is used: it is still null when the set-up stopped early.
        if (!network_->problem().empty())
            GTEST_SKIP() << network_->problem();
        if (!skip_reason_.empty())
            GTEST_SKIP() << skip_reason_;
        // The silence test leaves the output off, and if it stops early the fault stays on too.
        first_->command("fault none");
        first_->command("output on");
    }

    static SourceSettings lan_settings(const std::string& last_octet) {
        return network_->lan_settings(last_octet);
    }

    static inline std::unique_ptr<TestNetwork> network_;
    static inline std::string skip_reason_;
    static inline std::unique_ptr<sim::SimProcess> first_;
    static inline std::unique_ptr<sim::SimProcess> second_;
};

TEST_F(DevicesUdpNamespace, ReadsValuesAndIgnoresAStrayDatagram) {
    const SourceSettings s = lan_settings("2");
    const std::shared_ptr<Bus> bus = acquire_bus(s);
    for (int cycle = 0; cycle < 3; ++cycle) {
        const Reading r = poll_once(*bus, s);
        ASSERT_TRUE(r.valid) << status_key(r.status);
        EXPECT_DOUBLE_EQ(r.voltage, 12.0);  // the stray talker always says 99.999
        EXPECT_DOUBLE_EQ(r.current, 1.5);
        EXPECT_TRUE(r.output_known && r.output_on);
        EXPECT_EQ(status_key(r.status), "KWR102 · " + s.ip);
    }
}

TEST_F(DevicesUdpNamespace, TwoDevicesShareOneBusEachWithItsOwnAddress) {
    const SourceSettings a = lan_settings("2");
    SourceSettings b = lan_settings("3");
    const std::shared_ptr<Bus> bus = acquire_bus(a);
    ASSERT_EQ(acquire_bus(b), bus);
    for (int cycle = 0; cycle < 2; ++cycle) {
        EXPECT_DOUBLE_EQ(poll_once(*bus, a).voltage, 12.0);
        EXPECT_DOUBLE_EQ(poll_once(*bus, b).voltage, 5.0);
    }
    // 300 is over the 255 an octet can hold, so the poll reports the address itself as wrong.
    b.ip = "10.231.0.300";
    const Reading bad = poll_once(*bus, b);
    EXPECT_EQ(status_key(bad.status), "Nieprawidłowy adres IPv4");
}

TEST_F(DevicesUdpNamespace, SilenceIsNoLanAnswerAndSendSwitchesTheOutput) {
    const SourceSettings s = lan_settings("2");
    const std::shared_ptr<Bus> bus = acquire_bus(s);
    ASSERT_TRUE(poll_once(*bus, s).valid);
    {
        std::lock_guard guard(bus->lock);
        bus->send("OUT:0");
    }
    // Nothing here waits for an answer to OUT:0, so the simulator gets 50 ms to act before its
    // output state is read.
    pause_for(ms_to_ns(50));
    const Reading off = poll_once(*bus, s);
    EXPECT_TRUE(off.valid) << status_key(off.status);
    EXPECT_TRUE(off.output_known);
    EXPECT_FALSE(off.output_on);

    ASSERT_EQ(first_->command("fault silent").substr(0, 2), "OK");
    const Reading silent = poll_once(*bus, s);
    EXPECT_FALSE(silent.valid);
    EXPECT_EQ(status_key(silent.status), "Brak odpowiedzi LAN");
    EXPECT_FALSE(bus->is_open());
    EXPECT_EQ(status_key(poll_once(*bus, s).status), waiting_status);
    first_->command("fault none");
    // The unanswered poll closed the bus, and polls before reconnect_at only report waiting; 5 ms
    // more puts the next one safely past it.
    pause_for(bus->reconnect_at - steady_now() + ms_to_ns(5));
    EXPECT_TRUE(poll_once(*bus, s).valid);
}

}  // namespace
}  // namespace tensimo::test
