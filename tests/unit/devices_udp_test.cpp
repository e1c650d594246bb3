#include <gtest/gtest.h>

#include <memory>

#include "devices/pause.hpp"
#include "devices_sim.hpp"
#include "sim/sim_process.hpp"

namespace tensimo::test {
namespace {

// Simulated KWR102s in a network namespace of their own, reached over a veth pair
// whose addresses (10.231.x.0/24) exist only between this test and that namespace.
class DevicesUdpNamespace : public testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!sim::running_as_root()) {
            skip_reason_ = "UDP tests need root to create a network namespace";
            return;
        }
        const Nanos tag = steady_now() / 1000;
        subnet_ = "10.231." + std::to_string(20 + tag % 200) + ".";
        namespace_ = "tensimo-udp-" + std::to_string(tag % 100000);
        const std::string host_side = "tsu" + std::to_string(tag % 100000) + "h";
        const std::string device_side = "tsu" + std::to_string(tag % 100000) + "n";
        port_ = 30000 + static_cast<int>(tag % 20000);
        const std::vector<std::vector<std::string>> steps = {
            {"ip", "netns", "add", namespace_},
            {"ip", "link", "add", host_side, "type", "veth", "peer", "name", device_side},
            {"ip", "link", "set", device_side, "netns", namespace_},
            {"ip", "addr", "add", subnet_ + "1/24", "dev", host_side},
            {"ip", "link", "set", host_side, "up"},
            {"ip", "netns", "exec", namespace_, "ip", "link", "set", "lo", "up"},
            {"ip", "netns", "exec", namespace_, "ip", "addr", "add", subnet_ + "2/24", "dev", device_side},
            {"ip", "netns", "exec", namespace_, "ip", "addr", "add", subnet_ + "3/24", "dev", device_side},
            {"ip", "netns", "exec", namespace_, "ip", "addr", "add", subnet_ + "4/24", "dev", device_side},
            {"ip", "netns", "exec", namespace_, "ip", "link", "set", device_side, "up"},
        };
        for (const auto& step : steps) {
            if (sim::run_program(step) != 0) {
                skip_reason_ = "cannot set up the test network namespace";
                TearDownTestSuite();
                return;
            }
        }
        try {
            // Device A also has a stray talker on .4; device B sits on .3.
            first_ = start_device(subnet_ + "2", {"--set-v", "12", "--set-i", "2", "--load", "8",
                                                  "--stray-from", subnet_ + "4"});
            second_ = start_device(subnet_ + "3", {"--set-v", "5", "--set-i", "2", "--load", "5"});
        } catch (const std::exception& failure) {
            skip_reason_ = std::string("simulator did not start: ") + failure.what();
            TearDownTestSuite();
        }
    }

    static void TearDownTestSuite() {
        first_.reset();
        second_.reset();
        if (!namespace_.empty())
            sim::run_program({"ip", "netns", "del", namespace_});  // takes the veth pair with it
        namespace_.clear();
    }

    void SetUp() override {
        if (!skip_reason_.empty())
            GTEST_SKIP() << skip_reason_;
        first_->command("fault none");
        first_->command("output on");
    }

    static std::unique_ptr<sim::SimProcess> start_device(const std::string& address,
                                                         std::vector<std::string> extra) {
        std::vector<std::string> argv = {"ip",
                                         "netns",
                                         "exec",
                                         namespace_,
                                         TENSIMO_SIM_PROGRAM,
                                         "--model",
                                         "KWR102",
                                         "--udp",
                                         address + ":" + std::to_string(port_),
                                         "--output",
                                         "on"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return std::make_unique<sim::SimProcess>(argv);
    }

    static SourceSettings lan_settings(const std::string& last_octet) {
        SourceSettings s = direct_settings("KWR102", "");
        s.transport = "udp";
        s.ip = subnet_ + last_octet;
        s.port = port_;
        return s;
    }

    static inline std::string skip_reason_;
    static inline std::string namespace_;
    static inline std::string subnet_;
    static inline int port_ = 0;
    static inline std::unique_ptr<sim::SimProcess> first_;
    static inline std::unique_ptr<sim::SimProcess> second_;
};

TEST_F(DevicesUdpNamespace, ReadsValuesAndIgnoresAStrayDatagram) {
    const SourceSettings s = lan_settings("2");
    const std::shared_ptr<Bus> bus = acquire_bus(s);
    for (int cycle = 0; cycle < 3; ++cycle) {
        const Reading r = poll_once(*bus, s);
        ASSERT_TRUE(r.valid) << r.status;
        EXPECT_DOUBLE_EQ(r.voltage, 12.0);  // the stray talker always says 99.999
        EXPECT_DOUBLE_EQ(r.current, 1.5);
        EXPECT_TRUE(r.output_known && r.output_on);
        EXPECT_EQ(r.status, "KWR102 · " + s.ip);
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
    b.ip = "10.231.0.300";
    const Reading bad = poll_once(*bus, b);
    EXPECT_EQ(bad.status, "Nieprawidłowy adres IPv4");
}

TEST_F(DevicesUdpNamespace, SilenceIsNoLanAnswerAndSendSwitchesTheOutput) {
    const SourceSettings s = lan_settings("2");
    const std::shared_ptr<Bus> bus = acquire_bus(s);
    ASSERT_TRUE(poll_once(*bus, s).valid);
    {
        std::lock_guard guard(bus->lock);
        bus->send("OUT:0");
    }
    pause_for(ms_to_ns(50));
    const Reading off = poll_once(*bus, s);
    EXPECT_TRUE(off.valid) << off.status;
    EXPECT_TRUE(off.output_known);
    EXPECT_FALSE(off.output_on);

    ASSERT_EQ(first_->command("fault silent").substr(0, 2), "OK");
    const Reading silent = poll_once(*bus, s);
    EXPECT_FALSE(silent.valid);
    EXPECT_EQ(silent.status, "Brak odpowiedzi LAN");
    EXPECT_FALSE(bus->is_open());
    EXPECT_EQ(poll_once(*bus, s).status, waiting_status);
    first_->command("fault none");
    pause_for(bus->reconnect_at - steady_now() + ms_to_ns(5));
    EXPECT_TRUE(poll_once(*bus, s).valid);
}

}  // namespace
}  // namespace tensimo::test
