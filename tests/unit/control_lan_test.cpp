#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "control/execute_control.hpp"
#include "controlled_supply.hpp"
#include "test_network.hpp"

namespace tensimo {
namespace {

using test::completed_line;
using test::count_logged;
using test::error_of;
using test::logged_requests;
using test::TestNetwork;
using test::wait_until;
using Requests = std::vector<std::string>;

// A simulated KWR102 in the test network, with the log of what it received.
struct LanDevice {
    std::string octet;
    std::filesystem::path log;
    std::unique_ptr<sim::SimProcess> process;
    std::size_t seen = 0;  // log entries before the test's mark

    // Requests the device received since the mark (its own control events left out).
    Requests requests() const {
        Requests all = logged_requests(log.string());
        Requests since;
        for (std::size_t i = seen; i < all.size(); ++i)
            if (!all[i].starts_with("control "))
                since.push_back(all[i]);
        return since;
    }
    void mark() { seen = logged_requests(log.string()).size(); }
    bool output_on() const { return process->command("get").find("output=on") != std::string::npos; }
};

// Two KWR102s on the LAN, A on .2 and B on .3, both with the output on. Every
// source reaching them over UDP shares one socket, so each datagram goes where the
// remote address of the moment says.
class ControlOverLan : public test::ControlledSupply {
protected:
    static void SetUpTestSuite() {
        network_ = std::make_unique<TestNetwork>("ctl");
        if (!network_->problem().empty())
            return;
        try {
            for (LanDevice* device : {&device_a_, &device_b_}) {
                const std::string octet = device == &device_a_ ? "2" : "3";
                device->log = std::filesystem::temp_directory_path() /
                              ("tensimo-lan-" + octet + "-" + std::to_string(network_->port()) + ".log");
                std::filesystem::remove(device->log);
                device->process = network_->start_kwr102(
                    octet, {"--set-v", "12", "--set-i", "2", "--load", "8", "--log", device->log.string()});
                device->octet = octet;
            }
        } catch (const std::exception& failure) {
            skip_reason_ = std::string("simulator did not start: ") + failure.what();
        }
    }

    static void TearDownTestSuite() {
        for (LanDevice* device : {&device_a_, &device_b_}) {
            device->process.reset();
            std::filesystem::remove(device->log);
        }
        network_.reset();
    }

    void SetUp() override {
        if (!network_->problem().empty())
            GTEST_SKIP() << network_->problem();
        if (!skip_reason_.empty())
            GTEST_SKIP() << skip_reason_;
        for (LanDevice* device : {&device_a_, &device_b_})
            ASSERT_EQ(device->process->command("output on").substr(0, 2), "OK");
    }

    obs_source_t* create_on_lan(const LanDevice& device) {
        return create_host_source(
            R"({"enabled":true,"control_enabled":true,"mode":"direct","transport":"udp",)"
            R"("model":"KWR102","ip":")" +
            network_->address(device.octet) + R"(","port":)" + std::to_string(network_->port()) +
            R"(,"interval":50,"language":"en"})");
    }

    static inline std::unique_ptr<TestNetwork> network_;
    static inline std::string skip_reason_;
    static inline LanDevice device_a_;
    static inline LanDevice device_b_;
};

// The connection was last used for A; the request's own settings say where it goes.
TEST_F(ControlOverLan, RequestGoesToTheAddressOfItsSettings) {
    const struct {
        std::string ip;
        std::string result;
    } cases[] = {
        {network_->address("3"), "(no error)"},
        {"10.231.0.300", "Nieprawidłowy adres IP"},
        {"", "Nieprawidłowy adres IP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("ip \"" + c.ip + "\"");
        ASSERT_EQ(device_b_.process->command("output on").substr(0, 2), "OK");
        SourceSettings settings = network_->lan_settings(device_a_.octet);
        settings.control_enabled = true;
        const std::shared_ptr<Bus> bus = acquire_bus(settings);
        ASSERT_TRUE(test::poll_once(*bus, settings).valid);
        device_a_.mark();
        device_b_.mark();

        settings.ip = c.ip;
        EXPECT_EQ(error_of([&] { request_output_toggle(*bus, settings, true, "", [] { return true; }); }),
                  c.result);
        EXPECT_TRUE(device_a_.output_on());
        EXPECT_EQ(device_b_.output_on(), c.result != "(no error)");
        // A poll of A answered now comes after anything the request might have sent it.
        ASSERT_TRUE(test::poll_once(*bus, network_->lan_settings(device_a_.octet)).valid);
        EXPECT_EQ(device_a_.requests(), (Requests{"OUT?", "VOUT?", "IOUT?"}))
            << "nothing of the request went to A";
        if (c.result == "(no error)") {
            EXPECT_EQ(device_b_.requests(), (Requests{"OUT?", "OUT:0", "OUT?"}));
        }
    }
}

TEST_F(ControlOverLan, StopFromTheKeyReachesTheSourcesOwnSupply) {
    obs_source_t* a = create_on_lan(device_a_);
    obs_source_t* b = create_on_lan(device_b_);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    ASSERT_TRUE(wait_until([&] {
        return shows_output(source_of(a), true) && shows_output(source_of(b), true);
    })) << status_key(displayed(source_of(b)).status);
    test::clear_log();
    device_a_.mark();
    device_b_.mark();

    ASSERT_TRUE(press_until_carried_out(source_of(b), -1));
    EXPECT_EQ(count_logged(completed_line), 1);
    EXPECT_FALSE(device_b_.output_on());
    EXPECT_TRUE(device_a_.output_on());
    EXPECT_TRUE(wait_until([&] { return shows_output(source_of(b), false); }));

    // B: the state query, the one command, its read-back, each a datagram of its own.
    const Requests to_b = device_b_.requests();
    const auto command = std::find(to_b.begin(), to_b.end(), "OUT:0");
    ASSERT_NE(command, to_b.end());
    ASSERT_NE(command, to_b.begin());
    ASSERT_NE(command + 1, to_b.end());
    EXPECT_EQ(*(command - 1), "OUT?");
    EXPECT_EQ(*(command + 1), "OUT?");
    EXPECT_EQ(std::count(to_b.begin(), to_b.end(), "OUT:0"), 1);
    const Requests to_a = device_a_.requests();
    EXPECT_EQ(
        std::count_if(to_a.begin(), to_a.end(), [](const std::string& r) { return r.starts_with("OUT:"); }),
        0);
}

}  // namespace
}  // namespace tensimo
