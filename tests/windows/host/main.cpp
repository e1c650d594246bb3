// The Windows test host's program: starts the host (host.hpp), runs the journeys
// and shuts the host down with sources still alive, as a user closing OBS does.
// Every failed journey is reported with its name and the host version, and the
// run ends with the host's own count of allocations left after shutdown.
#include <gtest/gtest.h>

#include <cstdio>

#include "host.hpp"

namespace {

class NameFailures : public testing::EmptyTestEventListener {
    void OnTestEnd(const testing::TestInfo& test) override {
        if (test.result()->Failed())
            std::printf("JOURNEY FAILED: %s.%s in %s\n", test.test_suite_name(), test.name(),
                        tensimo::host::host_version().c_str());
    }
};

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (!tensimo::host::start_host())
        return 2;
    std::printf("host: %s\n", tensimo::host::host_version().c_str());
    testing::UnitTest::GetInstance()->listeners().Append(new NameFailures);
    const int result = RUN_ALL_TESTS();

    // Closing with live sources: the module unloads under them.
    obs_source_t* left[2] = {tensimo::host::create_source("left at exit 1", R"({"enabled":false})"),
                             tensimo::host::create_source("left at exit 2", R"({"layout":"tiles"})")};
    for (obs_source_t* source : left)
        obs_source_release(source);
    const long leaked = tensimo::host::stop_host();
    std::printf("host: %ld allocations left after shutdown\n", leaked);
    if (leaked != 0) {
        std::printf("JOURNEY FAILED: Shutdown.WithLiveSourcesLeavesNothing in %s\n",
                    tensimo::host::host_version().c_str());
        return 1;
    }
    return result;
}
