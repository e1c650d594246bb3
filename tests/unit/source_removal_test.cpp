// Removing a source while its line is busy. The host destroys sources one after
// the other on a single thread, so a removal that waits for its turn on a shared
// line holds up every removal behind it, and a scene-collection switch with them.
// A removal may wait for the exchange on the wire, never for the sources queued
// for the line nor for the rest of a cycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "controlled_supply.hpp"
#include "source/registry.hpp"

namespace tensimo {
namespace {

using namespace std::chrono_literals;

// The longest exchange on a KORAD line: the reply time-out, then the spacing pause.
constexpr auto longest_exchange = 500ms + 20ms;
// What a removal may take at most: the exchange on the wire, with room for a loaded
// machine (sanitizer builds on two cores) to finish a frame and end the threads.
// A removal that queues for a shared line, or finishes its cycle, takes seconds.
constexpr auto removal_bound = longest_exchange + 1500ms;

class SourceRemoval : public test::ControlledSupply {
protected:
    // Without animation a render thread draws only when a reading changes the picture.
    obs_source_t* create_reader(const sim::Simulator& simulator, int index) {
        return create_host_source(R"({"enabled":true,"mode":"direct","transport":"serial","model":"KA3005P",)"
                                  R"("com":")" +
                                      simulator.endpoint() +
                                      R"(","interval":50,"language":"en","animated_waves":false})",
                                  "removal " + std::to_string(index));
    }

    static bool none_leaving() {
        ModuleRegistry& r = registry();
        std::lock_guard lock(r.live_sources_mutex);
        return r.sources_leaving == 0;
    }

    // Releases the source and returns how long the host's destroy of it took:
    // from the release until its threads are joined.
    std::chrono::milliseconds remove(obs_source_t* host) {
        Source* source = &source_of(host);
        const auto started = std::chrono::steady_clock::now();
        release(host);
        // The Source leaves the module's list as its destroy begins, and counts as
        // leaving until both its threads are joined.
        EXPECT_TRUE(test::wait_until([&] {
            ModuleRegistry& r = registry();
            std::lock_guard lock(r.live_sources_mutex);
            return std::find(r.live_sources.begin(), r.live_sources.end(), source) == r.live_sources.end() &&
                   r.sources_leaving == 0;
        }));
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     started);
    }
};

// Ten sources share one line whose supply thinks 300 ms before every reply, so each
// cycle holds the line for about a second and the others queue for it.
TEST_F(SourceRemoval, WhileTenSourcesQueueOnOneLineTakesNoLongerThanAnExchange) {
    sim::SimConfig slow = test::idle_supply("KA3005P", true);
    slow.device_delay = 300'000'000;
    sim::Simulator simulator(slow);
    std::vector<obs_source_t*> sources;
    for (int i = 0; i < 10; ++i) {
        sources.push_back(create_reader(simulator, i));
        ASSERT_NE(sources.back(), nullptr);
    }
    const std::shared_ptr<Bus> bus = acquire_bus(test::direct_settings("KA3005P", simulator.endpoint()));
    ASSERT_TRUE(test::wait_until([&] {
        return test::someone_waits_for(bus->lock) && !simulator.received().empty();
    })) << "the sources never queued for the line";

    // Newest first, as a collection switch tears a scene down, then the rest.
    std::reverse(sources.begin(), sources.end());
    for (obs_source_t* host : sources) {
        const auto took = remove(host);
        EXPECT_LT(took, removal_bound) << "a removal waited " << took.count() << " ms for a busy line";
    }
    EXPECT_TRUE(none_leaving());
}

// A silent supply makes every exchange last the whole reply time-out; a removal
// made just as the first request of a cycle goes out waits for that one only:
// no further request of the cycle reaches the line.
TEST_F(SourceRemoval, OfASourceOnASilentSupplyWaitsForOneExchangeOnly) {
    sim::Simulator simulator(test::idle_supply("KA3005P", true));
    obs_source_t* host = create_reader(simulator, 0);
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(test::wait_until([&] { return displayed(source_of(host)).valid; }));
    ASSERT_EQ(simulator.command("fault silent").rfind("OK", 0), 0u);
    // The cycle under way may still have been answered; the next one is met by silence.
    ASSERT_TRUE(test::wait_until([&] { return !displayed(source_of(host)).valid; }));
    // The first request of a cycle, the output query: the cycle's other exchanges
    // would follow it, each as long.
    simulator.clear_received();
    ASSERT_TRUE(test::wait_until([&] {
        const std::vector<std::string> sent = simulator.received();
        if (sent.size() == 1 && sent.front().find("STATUS?") != std::string::npos)
            return true;
        if (!sent.empty())
            simulator.clear_received();
        return false;
    }));
    const auto took = remove(host);
    EXPECT_LT(took, removal_bound) << "the removal waited " << took.count() << " ms for a silent supply";
    EXPECT_EQ(simulator.received().size(), 1u) << "the cycle went on after its source was removed";
}

}  // namespace
}  // namespace tensimo
