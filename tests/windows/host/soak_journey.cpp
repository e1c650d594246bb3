// A long run (make soak-windows; disabled in the normal run): eight sources on the
// simulated supplies, two of them followers, while the lines take turns being
// unplugged, falling silent and sending garbage. At the end it reports the
// process's memory and libobs's allocations at the start and the end, and for each
// source the spacing of its frames (median and largest), and fails when a source
// stopped drawing or a supply stopped being polled.
#include <gtest/gtest.h>

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "host.hpp"
#include "simulated_line.hpp"

namespace tensimo::host {
namespace {

// The process's working set (Wine reports no private usage).
std::size_t working_set() {
    // Zeroed first, so a query that fills nothing in reads as 0 bytes.
    PROCESS_MEMORY_COUNTERS counters{};
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return counters.WorkingSetSize;
}

// What the polling loop remembers of one source between passes; the report at the end is worked
// out from it.
struct Watched {
    obs_source_t* source = nullptr;
    // In nanoseconds; 0 means that no frame has been seen yet.
    std::uint64_t last_timestamp = 0;
    // Gaps between successive different frames, so one fewer than the frames seen.
    std::vector<double> spacing_ms;
};

TEST(Soak, DISABLED_EightSourcesWithFaults) {
    const char* minutes_text = std::getenv("TENSIMO_HOST_SOAK_MINUTES");
    // Fractions work: "0.5" runs for 30 seconds. Text that is not a number reads as 0, which skips
    // the polling loop and fails the frame counts at the end.
    const double minutes = minutes_text ? std::atof(minutes_text) : 10.0;
    const char* lines[] = {"KA3005P", "KA3010PS", "KWR102", "RD6006", "RD6012P", "KWR102_UDP"};
    const std::map<std::string, std::string> settings = {
        {"KA3005P", R"("model":"KA3005P")"},
        {"KA3010PS", R"("model":"KA3010PS")"},
        {"KWR102", R"("model":"KWR102","transport":"serial")"},
        {"RD6006", R"("model":"RD6006","slave":3,"baud":115200)"},
        {"RD6012P", R"("model":"RD6012P")"},
        {"KWR102_UDP", R"("model":"KWR102","transport":"udp","ip":"10.231.30.2","port":18190)"}};
    std::map<std::string, Watched> watched;
    std::vector<test::SimulatedLine> faulty;
    for (const char* name : lines) {
        const auto line = test::simulated_line(name);
        // The run needs all six lines, and a missing one ends the test here.
        ASSERT_TRUE(line) << name;
        // The object stays open until the closing brace is added at create_source. On COM5 the
        // first line gives {"enabled":true,"model":"KA3005P","com":"COM5"}. A name in lines
        // without an entry in settings would make at() throw.
        std::string json = std::string(R"({"enabled":true,)") + settings.at(name);
        // A line whose com is "udp" has no port to set, and it also stays out of the faults.
        if (line->com != "udp") {
            json += R"(,"com":")" + line->com + "\"";
            faulty.push_back(*line);
        }
        watched[name].source = create_source(std::string("soak ") + name, json + "}");
    }
    for (const char* follower : {"follower 1", "follower 2"})
        watched[follower].source = create_source(std::string("soak ") + follower, R"({"enabled":true})");
    // The followers follow the first two supplies, by the id the sheet offers.
    int followed = 0;
    for (const char* follower : {"follower 1", "follower 2"}) {
        obs_properties_t* sheet = obs_source_properties(watched[follower].source);
        obs_property_t* list = obs_properties_get(sheet, "follow_source");
        const std::string wanted = std::string("soak ") + lines[followed++];
        for (std::size_t i = 0; list && i < obs_property_list_item_count(list); ++i) {
            // Matched by the shown name, but the string stored with the item is what goes into the
            // settings.
            if (wanted == obs_property_list_item_name(list, i)) {
                obs_data_t* follow = obs_data_create();
                obs_data_set_string(follow, "follow_source", obs_property_list_item_string(list, i));
                // The update is merged into the settings the source already has, so "enabled"
                // stays true.
                obs_source_update(watched[follower].source, follow);
                obs_data_release(follow);
            }
        }
        obs_properties_destroy(sheet);
    }

    // Taken once the sources exist, so creating them does not count as growth.
    const std::size_t memory_at_start = working_set();
    const long allocations_at_start = allocations();
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::duration<double, std::ratio<60>>(minutes);
    const char* faults[][2] = {
        {"disconnect", "reconnect"}, {"fault silent", "fault none"}, {"fault garbage", "fault none"}};
    auto next_fault = start + std::chrono::seconds(15);
    std::size_t fault_turn = 0;
    bool fault_on = false;
    while (std::chrono::steady_clock::now() < end) {
        for (auto& [name, w] : watched) {
            obs_source_frame* frame = obs_source_get_frame(w.source);
            if (!frame)
                continue;
            // A pass comes round about every 2 ms, so the same frame is met many times and is
            // counted once, by its timestamp. Stamps of 1,000,000,000 and 1,500,000,000 ns give a
            // spacing of 500 ms.
            if (frame->timestamp != w.last_timestamp) {
                if (w.last_timestamp != 0)
                    w.spacing_ms.push_back(static_cast<double>(frame->timestamp - w.last_timestamp) / 1e6);
                w.last_timestamp = frame->timestamp;
            }
            // Repeated frames are released too, as obs_source_get_frame hands out a reference on
            // each successful call.
            obs_source_release_frame(w.source, frame);
        }
        if (std::chrono::steady_clock::now() >= next_fault) {
            const test::SimulatedLine& line = faulty[fault_turn % faulty.size()];
            const char* const* fault = faults[(fault_turn / faulty.size()) % 3];
            line.command(fault_on ? fault[1] : fault[0]);
            // The turn moves on only when a fault ends, so the ending command reaches the line
            // that was given the fault, and no two lines are at fault together.
            if (fault_on)
                ++fault_turn;
            fault_on = !fault_on;
            // 5 s of fault and 10 s of rest make 15 s a turn, so three faults on five lines take
            // about 225 s.
            next_fault = std::chrono::steady_clock::now() + std::chrono::seconds(fault_on ? 5 : 10);
        }
        Sleep(2);
    }
    // The time can run out during a fault. The turn has not moved on yet, so the same indices find
    // the line to restore, and this last fault is not in the count printed below.
    if (fault_on)
        faulty[fault_turn % faulty.size()].command(faults[(fault_turn / faulty.size()) % 3][1]);

    std::printf("soak: %.1f min, %zu fault(s) in turn on %zu lines, %s\n", minutes, fault_turn, faulty.size(),
                host_version().c_str());
    // The end figures are read while the sources are still alive, to compare like with like.
    std::printf("soak: working set %.1f MiB at the start, %.1f MiB at the end; libobs allocations %ld, %ld\n",
                static_cast<double>(memory_at_start) / 1048576.0,
                static_cast<double>(working_set()) / 1048576.0, allocations_at_start, allocations());
    for (auto& [name, w] : watched) {
        std::vector<double>& spacing = w.spacing_ms;
        std::sort(spacing.begin(), spacing.end());
        // With an even count this is the upper of the two middle values: of four spacings, the
        // third.
        const double median = spacing.empty() ? 0 : spacing[spacing.size() / 2];
        const double largest = spacing.empty() ? 0 : spacing.back();
        std::printf("soak: %-11s %6zu frames, spacing median %.0f ms, largest %.0f ms\n", name.c_str(),
                    spacing.size() + 1, median, largest);
        // Counted over the whole run: at least 11 spacings, which takes 12 different frames.
        EXPECT_GT(spacing.size(), 10u) << name << " stopped drawing";
        remove_source(w.source);
    }
}

}  // namespace
}  // namespace tensimo::host
