#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

#include "controlled_supply.hpp"
#include "module/module.hpp"
#include "properties/followable_sources.hpp"

namespace tensimo {
namespace {

using namespace std::chrono_literals;

class SourceThreads : public test::ControlledSupply {
protected:
    void SetUp() override {
        simulator_ = std::make_unique<sim::Simulator>(test::idle_supply("KA3005P", true));
        host_ = create_controlling(*simulator_, "KA3005P");
        ASSERT_NE(host_, nullptr);
        ASSERT_TRUE(test::wait_until([&] { return shows_output(source_of(host_), true); }));
    }

    std::shared_ptr<Bus> worker_bus() {
        return acquire_bus(test::direct_settings("KA3005P", simulator_->endpoint()));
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
    Source& source = source_of(host_);
    const std::shared_ptr<Bus> bus = worker_bus();
    std::unique_lock line(bus->lock);
    // The worker's next poll is now parked on the line, as behind a slow exchange.
    ASSERT_TRUE(test::wait_until([&] { return test::someone_waits_for(bus->lock); }));

    release(host_);  // the host destroys the source on a thread of its own
    // The Source lives until its worker is joined, which needs the line.
    ASSERT_TRUE(test::wait_until([&] { return source.board.stop.load(); })) << "destroy never started";

    auto listing = std::async(std::launch::async, [] { return followable_sources(nullptr); });
    const bool listed = listing.wait_for(test::patience) == std::future_status::ready;
    line.unlock();
    EXPECT_TRUE(listed) << "listing sources waited for a worker being joined";
    listing.wait();
}

// The host unloads the module right after its last destroy calls may have
// started; the module's threads must all be gone before it returns.
TEST_F(SourceThreads, UnloadWaitsForASourceBeingDestroyed) {
    Source& source = source_of(host_);
    const std::shared_ptr<Bus> bus = worker_bus();
    std::unique_lock line(bus->lock);
    ASSERT_TRUE(test::wait_until([&] { return test::someone_waits_for(bus->lock); }));
    release(host_);
    ASSERT_TRUE(test::wait_until([&] { return source.board.stop.load(); })) << "destroy never started";

    std::atomic<bool> unloaded{false};
    std::thread unloading([&] {
        module_unload();
        unloaded = true;
    });
    // The destroy is joining a worker parked on the line: unload waits for it.
    EXPECT_TRUE(test::holds_throughout([&] { return !unloaded; }, 500ms));
    line.unlock();
    EXPECT_TRUE(test::wait_until([&] { return unloaded.load(); }));
    unloading.join();
}

}  // namespace
}  // namespace tensimo
