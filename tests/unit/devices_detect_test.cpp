// The "Detect supply" probe against each family at the speeds and slaves it may use,
// against silence, and from the source's button to its settings.
#include <gtest/gtest.h>

#include "devices/detect_supply.hpp"
#include "devices/poll.hpp"
#include "devices_sim.hpp"
#include "host_environment.hpp"
#include "source_fixture.hpp"
#include "worker/status_line.hpp"

namespace tensimo {
namespace {

TEST(DevicesDetect, FindsEachFamilyAtItsSpeedAndSlave) {
    struct Case {
        const char* simulated;
        int baud;         // 0: the model's own
        int slave;        // the simulated supply's slave
        int line_slave;   // the source's slave setting
        const char* idn;  // nullptr: the simulator's default
        const char* found;
        int found_baud, found_slave;
    };
    const Case cases[] = {
        {"KA3005P", 0, 1, 1, nullptr, "KA3005P", 9600, 1},
        {"KA3010PS", 0, 1, 1, "KORAD KA3010PS V5.2 SN:77", "KA3010PS", 9600, 1},
        {"KWR102", 0, 1, 1, nullptr, "KWR102", 115200, 1},
        {"KA3005P", 0, 1, 1, "TENMA 72-2540 V2.0\x06", "Tenma 72-2540", 9600, 1},
        {"RD6012", 115200, 1, 1, nullptr, "RD6012", 115200, 1},
        {"RD6006P", 9600, 1, 1, nullptr, "RD6006P", 9600, 1},
        {"RD6018", 38400, 7, 7, nullptr, "RD6018", 38400, 7},  // the source's own slave
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.simulated) + " at " + std::to_string(c.baud) + " slave " +
                     std::to_string(c.slave));
        sim::SimConfig config = test::loaded_supply(c.simulated);
        config.baud = c.baud;
        config.slaves = {c.slave};
        config.device.slave = c.slave;
        if (c.idn)
            config.device.identity.reply = c.idn;
        sim::Simulator simulator(config);
        // The source is set to some other supply; the probe does not care.
        SourceSettings s = test::direct_settings("KA3005PS", simulator.endpoint());
        s.slave = c.line_slave;
        const std::shared_ptr<Bus> bus = acquire_bus(s);
        const std::optional<DetectedSupply> found = detect_supply(*bus, s);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->model, c.found);
        EXPECT_EQ(found->baud, c.found_baud);
        EXPECT_EQ(found->slave, c.found_slave);
        EXPECT_FALSE(bus->is_open());  // the next poll opens the line as its settings say
    }
}

// A silent port gives nothing; a poll waiting for the line meanwhile runs after the probe.
TEST(DevicesDetect, SilenceFindsNothingAndAPollWaitsForTheProbe) {
    sim::SimConfig config = test::loaded_supply("KA3005P");
    config.device.fault = sim::Fault::silent;
    sim::Simulator simulator(config);
    const SourceSettings s = test::direct_settings("KA3005P", simulator.endpoint());
    const std::shared_ptr<Bus> bus = acquire_bus(s);
    std::optional<DetectedSupply> found;
    std::thread probe([&] { found = detect_supply(*bus, s); });
    test::wait_until([&] { return !simulator.received().empty(); });
    const std::size_t asked_before_poll = simulator.received().size();
    ASSERT_TRUE(simulator.command("fault none").starts_with("OK"));
    const Reading r = poll(*bus, s, {}, {});
    probe.join();
    EXPECT_FALSE(found);
    // The poll got the line only after the probe had asked every speed and slave.
    const std::vector<std::string> received = simulator.received();
    EXPECT_GT(received.size(), asked_before_poll);
    ASSERT_FALSE(received.empty());
    EXPECT_EQ(received.back(), "IOUT1?");
    EXPECT_TRUE(r.valid) << status_key(r.status);
}

class DetectButton : public SourceFixture {};

TEST_F(DetectButton, SetsModelSpeedAndSlaveAndSaysWhatItFound) {
    sim::SimConfig config = test::loaded_supply("RD6012");
    config.baud = 9600;
    sim::Simulator simulator(config);
    obs_source_t* host =
        create_host_source(R"({"enabled":true,"model":"KA3005P","com":")" + simulator.endpoint() +
                           R"(","baud":115200,"interval":100,"language":"en"})");
    ASSERT_NE(host, nullptr);
    Source& source = *static_cast<Source*>(obs_obj_get_data(host));
    const auto status_line = [&] {
        std::lock_guard lock(source.board.mutex);
        return status_text(source.board.settings, source.board.display);
    };
    source.request_detect();
    EXPECT_TRUE(test::wait_until([&] { return status_line() == "Supply detected: RD6012 · 9600 bd · ID 1"; }))
        << status_line();
    std::string model;
    long long baud = 0;
    EXPECT_TRUE(test::wait_until([&] {
        test::on_ui_thread([&] {
            obs_data_t* settings = obs_source_get_settings(host);
            model = obs_data_get_string(settings, "model");
            baud = obs_data_get_int(settings, "baud");
            obs_data_release(settings);
        });
        return model == "RD6012" && baud == 9600;
    })) << model
        << " " << baud;
    release(host);
}

}  // namespace
}  // namespace tensimo
