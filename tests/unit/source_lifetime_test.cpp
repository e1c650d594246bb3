// Sources made and unmade many times, and a module unloaded under live sources:
// nothing of them may stay behind, neither memory (the sanitizer build checks for
// leaks at exit) nor threads nor registry entries.
#include <gtest/gtest.h>

#include <obs.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bridge_app_sim.hpp"
#include "controlled_supply.hpp"
#include "module/module.hpp"
#include "source/registry.hpp"
#include "worker/view_directory.hpp"

namespace tensimo {
namespace {

using test::wait_until;

// Threads of this process that carry one of the module's thread names.
int module_threads() {
    int count = 0;
    std::error_code ignored;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ignored)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        count += name == worker_thread_name || name == render_thread_name;
    }
    return count;
}

bool registered(const Source* source) {
    ModuleRegistry& r = registry();
    std::lock_guard lock(r.live_sources_mutex);
    return std::find(r.live_sources.begin(), r.live_sources.end(), source) != r.live_sources.end();
}

std::size_t published_views() { return published_view_count(); }

class SourceLifetime : public test::ControlledSupply {
protected:
    test::ScratchDir dir_;
    // No app serves here: bridge sources fail to connect at once.
    test::ScopedEnvironment runtime_dir_{"XDG_RUNTIME_DIR", dir_.path().c_str()};
};

// Every kind of source the worker can be: reception off, a bridge without an app, a
// port that is not there, a LAN address that is not one, a follower. Each is
// created, shown, updated twice (connection and looks), hidden and destroyed.
TEST_F(SourceLifetime, TwoHundredCreateUpdateDestroyCyclesLeaveNothingBehind) {
    ASSERT_TRUE(wait_until([] { return module_threads() == 0; }))
        << "threads of earlier tests are still there";
    const std::size_t views_before = published_views();
    const std::string kinds[] = {
        R"({"enabled":false})",
        R"({"enabled":true,"mode":"bridge","show_status":true})",
        R"({"enabled":true,"com":"COM96","show_setpoints":true,"layout":"tiles"})",
        R"({"enabled":true,"model":"KWR102","transport":"udp","ip":"nowhere","skin":"Classic"})",
        R"({"enabled":true,"follow_source":"a source that is not there","layout":"graph"})",
    };
    constexpr int cycles = 200;
    for (int i = 0; i < cycles; ++i) {
        obs_source_t* host = create_host_source(kinds[i % 5], "cycle " + std::to_string(i));
        ASSERT_NE(host, nullptr) << "cycle " << i;
        Source& source = source_of(host);
        source.show();
        update_host(host, kinds[(i + 1) % 5]);
        update_host(host, R"({"language":"uk","color_v":4278190335,"animated_waves":)" +
                              std::string(i % 2 ? "true" : "false") + "}");
        source.hide();
        release(host);
        ASSERT_TRUE(wait_until([&] { return !registered(&source); })) << "cycle " << i;
    }
    EXPECT_TRUE(wait_until([] { return module_threads() == 0; })) << module_threads() << " threads left";
    EXPECT_EQ(published_views(), views_before);
}

// Unload with sources alive, some of them in the middle of an exchange that takes
// its time: when it returns, none of the module's threads is left.
TEST_F(SourceLifetime, UnloadWithLiveSourcesLeavesNoThreadBehind) {
    ASSERT_TRUE(wait_until([] { return module_threads() == 0; }))
        << "threads of earlier tests are still there";
    sim::Simulator answering(test::idle_supply("KA3005P", true));
    sim::SimConfig silent_config = test::idle_supply("KWR102", true);
    silent_config.device.fault = sim::Fault::silent;
    sim::Simulator silent(silent_config);
    Source& polling = source_of(create_controlling(answering, "KA3005P"));
    Source& waiting = source_of(create_controlling(silent, "KWR102"));
    create_host_source(R"({"enabled":true,"mode":"bridge"})");
    create_host_source(R"({"enabled":true,"follow_source":")" + polling.ids.id + R"("})");
    ASSERT_TRUE(wait_until([&] { return shows_output(polling, true); }));
    // The silent supply keeps its worker inside a reply's half-second wait.
    ASSERT_TRUE(wait_until([&] { return silent.received().size() >= 2; }));
    ASSERT_TRUE(wait_until([] { return module_threads() == 8; })) << module_threads();

    module_unload();
    EXPECT_TRUE(wait_until([] { return module_threads() == 0; })) << module_threads() << " threads left";
    EXPECT_TRUE(waiting.board.stop);
    // The host destroys the sources afterwards (the fixture releases them): harmless.
}

}  // namespace
}  // namespace tensimo
