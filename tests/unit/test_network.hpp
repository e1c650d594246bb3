#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "devices_sim.hpp"
#include "sim/sim_process.hpp"

namespace tensimo::test {

// A network namespace of the test's own, reached over a veth pair whose addresses
// (10.231.x.0/24) exist only between this test and that namespace: this side is .1,
// the namespace holds .2, .3 and .4. Simulated KWR102s serve there over UDP.
// Creating it needs root; without root, or when a step fails, it stays closed and
// tells why.
class TestNetwork {
public:
    explicit TestNetwork(const std::string& name) {
        if (!sim::running_as_root()) {
            problem_ = "UDP tests need root to create a network namespace";
            return;
        }
        const Nanos tag = steady_now() / 1000;
        subnet_ = "10.231." + std::to_string(20 + tag % 200) + ".";
        namespace_ = "tensimo-" + name + "-" + std::to_string(tag % 100000);
        const std::string host_side = "ts" + std::to_string(tag % 100000) + "h";
        const std::string device_side = "ts" + std::to_string(tag % 100000) + "n";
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
                problem_ = "cannot set up the test network namespace";
                return;
            }
        }
    }

    ~TestNetwork() {
        if (!namespace_.empty())
            sim::run_program({"ip", "netns", "del", namespace_});  // takes the veth pair with it
    }

    TestNetwork(const TestNetwork&) = delete;
    TestNetwork& operator=(const TestNetwork&) = delete;

    // Empty when the network is up.
    const std::string& problem() const { return problem_; }

    std::string address(const std::string& last_octet) const { return subnet_ + last_octet; }

    // A simulated KWR102 serving at the address inside the namespace, output on;
    // extra options as tensimo-sim takes them.
    std::unique_ptr<sim::SimProcess> start_kwr102(const std::string& last_octet,
                                                  const std::vector<std::string>& extra) const {
        std::vector<std::string> argv = {"ip",
                                         "netns",
                                         "exec",
                                         namespace_,
                                         TENSIMO_SIM_PROGRAM,
                                         "--model",
                                         "KWR102",
                                         "--udp",
                                         address(last_octet) + ":" + std::to_string(port_),
                                         "--output",
                                         "on"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return std::make_unique<sim::SimProcess>(argv);
    }

    // Settings of a source reaching the device at the address over LAN.
    SourceSettings lan_settings(const std::string& last_octet) const {
        SourceSettings s = direct_settings("KWR102", "");
        s.transport = Transport::udp;
        s.ip = address(last_octet);
        s.port = port_;
        return s;
    }

    int port() const { return port_; }

private:
    std::string problem_;
    std::string namespace_;
    std::string subnet_;
    int port_ = 0;
};

// The requests a simulator wrote to its --log file, oldest first, without their times.
inline std::vector<std::string> logged_requests(const std::string& path) {
    std::vector<std::string> requests;
    std::ifstream log(path);
    for (std::string line; std::getline(log, line);)
        requests.push_back(line.substr(line.find(' ') + 1));
    return requests;
}

}  // namespace tensimo::test
