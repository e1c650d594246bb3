#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "controlled_supply.hpp"
#include "module/module.hpp"
#include "properties/followable_sources.hpp"
#include "source/registry.hpp"

namespace tensimo {
namespace {

using namespace std::chrono_literals;

// Sources out of the module's list whose threads are still being joined.
int sources_leaving() {
    ModuleRegistry& r = registry();
    std::lock_guard lock(r.live_sources_mutex);
    return r.sources_leaving;
}

class SourceThreads : public test::ControlledSupply {
protected:
    void SetUp() override {
        simulator_ = std::make_unique<sim::Simulator>(test::idle_supply("KA3005P", true));
        host_ = create_controlling(*simulator_, "KA3005P");
        ASSERT_NE(host_, nullptr);
        ASSERT_TRUE(test::wait_until([&] { return shows_output(source_of(host_), true); }));
    }

    // Creates a source on a supply that thinks 400 ms before each reply, and releases
    // it just as a request went out: its destroy then joins a worker in an exchange.
    testing::AssertionResult release_during_exchange(sim::Simulator& slow_supply) {
        obs_source_t* leaving = create_controlling(slow_supply, "KA3005P");
        if (!leaving)
            return testing::AssertionFailure() << "no source";
        slow_supply.clear_received();
        if (!test::wait_until([&] { return !slow_supply.received().empty(); }))
            return testing::AssertionFailure() << "the source never asked the supply";
        release(leaving);  // the host destroys the source on a thread of its own
        if (!test::wait_until([&] { return sources_leaving() > 0; }))
            return testing::AssertionFailure() << "destroy never started";
        return testing::AssertionSuccess();
    }

    static sim::SimConfig slow_supply_config() {
        sim::SimConfig slow = test::idle_supply("KA3005P", true);
        slow.device_delay = 400'000'000;
        return slow;
    }

    std::unique_ptr<sim::Simulator> simulator_;
    obs_source_t* host_ = nullptr;
};

std::string name_of(std::thread& thread) {
    char name[16] = {};
    pthread_getname_np(thread.native_handle(), name, sizeof name);
    return name;
}

TEST_F(SourceThreads, CarryNamesPeopleCanRecognise) {
    Source& source = source_of(host_);
    // Each thread names itself as it starts.
    EXPECT_TRUE(test::wait_until([&] { return name_of(source.worker_thread) == worker_thread_name; }))
        << name_of(source.worker_thread);
    EXPECT_TRUE(test::wait_until([&] { return name_of(source.render_thread) == render_thread_name; }))
        << name_of(source.render_thread);
}

// The property sheet lists sources on the host's window thread; a source being
// destroyed while its worker waits for a slow supply must not hold that up.
TEST_F(SourceThreads, DestroyWaitsForItsWorkerWithoutHoldingTheModuleLock) {
    sim::Simulator slow_supply(slow_supply_config());
    ASSERT_TRUE(release_during_exchange(slow_supply));

    auto listing = std::async(std::launch::async, [] { return followable_sources(nullptr); });
    ASSERT_EQ(listing.wait_for(test::patience), std::future_status::ready);
    EXPECT_GT(sources_leaving(), 0) << "listing sources waited for a worker being joined";
}

// The host unloads the module right after its last destroy calls may have
// started; the module's threads must all be gone before it returns. A removed
// source's worker in the middle of a slow exchange keeps its destroy going.
TEST_F(SourceThreads, UnloadWaitsForASourceBeingDestroyed) {
    sim::Simulator slow_supply(slow_supply_config());
    ASSERT_TRUE(release_during_exchange(slow_supply));

    int leaving_at_unload = 0;
    int leaving_after_unload = -1;
    std::thread unloading([&] {
        leaving_at_unload = sources_leaving();
        module_unload();
        leaving_after_unload = sources_leaving();
    });
    unloading.join();
    ASSERT_GT(leaving_at_unload, 0) << "the destroy ended before the unload began; nothing was checked";
    EXPECT_EQ(leaving_after_unload, 0) << "unload returned while a source's threads were still being joined";
}

}  // namespace
}  // namespace tensimo
