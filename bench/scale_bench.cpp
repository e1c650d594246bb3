// A scene full of supplies in the real libobs: one, eight and 32 Tensimo sources,
// a quarter of them polling simulated supplies of mixed families (each on its own
// pseudo-terminal, in a child process) and the rest following them in mixed layouts
// and skins. Over a measuring window after a warm-up it reports
//  - the processor time of the module's threads, by thread name (schedstat);
//  - per source, the spacing of its frames over its period: the animation tick
//    for animated sources, the worker's interval for the others (every reading
//    moves the graph, so every one of them is a frame);
//  - per supply, the poll cycle over its wire floor. The cycle is timed from the
//    cycle's first query as the simulator logged it to the reading's sampled_at,
//    plus the mandated pause before that query: the worker's wake-up from that
//    pause is the only part counted at its nominal length.
// Frames are caught before the host (the host's own cost is host_cost.py's).
#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "bench_host.hpp"
#include "render/frame_renderer.hpp"
#include "wire_floor.hpp"

namespace {

using namespace tensimo;
using namespace tensimo::bench;

constexpr const char* families[] = {"KA3005P", "KA3010P", "KWR102", "RD6006"};
constexpr const char* layouts[] = {"combined", "tiles", "graph"};
constexpr int interval_ms = 100;

struct Placed {
    Source* source;
    std::string name;
    std::string look;
    Nanos period;
};

struct Scenario {
    int sources;
    double seconds;
};

// The reading times each main source showed, sampled faster than it polls.
struct ShownReadings {
    std::vector<std::set<Nanos>> per_main;
    void sample(const std::vector<Placed>& mains) {
        per_main.resize(mains.size());
        for (std::size_t i = 0; i < mains.size(); ++i) {
            std::lock_guard lock(mains[i].source->board.mutex);
            const Reading& r = mains[i].source->board.display;
            if (r.valid)
                per_main[i].insert(r.sampled_at);
        }
    }
};

bool first_query_of_cycle(const std::string& model, const std::string& request) {
    if (model == "KWR102")
        return request == "OUT?";
    if (model.starts_with("RD"))
        return true;  // one exchange per cycle
    return request == "STATUS?";
}

// Poll cycles of one supply inside the window, over its wire floor.
std::vector<double> cycle_ratios(const Supply& supply, const std::set<Nanos>& shown, Nanos from, Nanos to) {
    const PollFamily* family = poll_family(supply.model);
    const std::vector<Supply::Request> requests = supply.requests();
    std::vector<double> ratios;
    for (const Nanos sampled_at : shown) {
        if (sampled_at < from || sampled_at > to)
            continue;
        Nanos first = 0;
        for (const Supply::Request& r : requests)
            if (r.at <= sampled_at && first_query_of_cycle(supply.model, r.text))
                first = r.at;
        if (first == 0 || sampled_at - first > 1'000'000'000)
            continue;
        const Nanos cycle = family->pauses + (sampled_at - first);
        ratios.push_back(static_cast<double>(cycle) / static_cast<double>(wire_floor(*family)));
    }
    return ratios;
}

struct Outcome {
    double module_share = 0;
    double worst_frame_ratio = 0;
    double worst_median_cycle_ratio = 0;
};

Outcome run(Host& host, const Scenario& scenario) {
    const int main_count = std::max(1, scenario.sources / 4);
    std::printf("\n=== %d source%s: %d supplies (own pseudo-terminal each) + %d followers, %.0f s window\n",
                scenario.sources, scenario.sources == 1 ? "" : "s", main_count, scenario.sources - main_count,
                scenario.seconds);
    std::vector<std::unique_ptr<Supply>> supplies;
    std::vector<Placed> mains, all;
    FrameLog frames;
    for (int i = 0; i < main_count; ++i) {
        supplies.push_back(std::make_unique<Supply>(families[i % 4]));
        const std::string name = "main " + std::to_string(i + 1) + " " + supplies.back()->model;
        Source& s = host.create(main_source_json(*supplies.back(), interval_ms), name);
        mains.push_back({&s, name, "combined DarkPremium", 0});
    }
    for (int j = 0; j < scenario.sources - main_count; ++j) {
        const Placed& leader = mains[static_cast<std::size_t>(j % main_count)];
        const std::string layout = layouts[j % 3];
        const std::string skin = (j / 3) % 2 ? "Classic" : "DarkPremium";
        const std::string name = "follower " + std::to_string(j + 1);
        Source& s = host.create(R"({"enabled":true,"follow_source":")" + leader.source->ids.id +
                                    R"(","layout":")" + layout + R"(","skin":")" + skin + R"(","interval":)" +
                                    std::to_string(interval_ms) + "}",
                                name);
        all.push_back({&s, name, layout + " " + skin, 0});
    }
    all.insert(all.begin(), mains.begin(), mains.end());
    for (Placed& p : all) {
        std::lock_guard lock(p.source->board.mutex);
        const SourceSettings& s = p.source->board.settings;
        p.period =
            draws_animated_layers(s) ? ms_to_ns(1000 / std::max(1, s.animation_fps)) : ms_to_ns(s.interval);
    }

    const bool ready = wait_for(
        [&] {
            for (const Placed& p : all) {
                std::lock_guard lock(p.source->board.mutex);
                if (!p.source->board.display.valid || p.source->board.history.samples.size() < 5)
                    return false;
            }
            return true;
        },
        ms_to_ns(30'000));
    if (!ready)
        std::printf("  (not every source showed readings within 30 s; measuring anyway)\n");
    pause_ms(2000);  // layers, caches and text layouts are built once

    ShownReadings shown;
    frames.clear();
    const auto cpu_before = cpu_by_thread_name();
    const Nanos from = steady_now();
    const Nanos until = from + static_cast<Nanos>(scenario.seconds * 1e9);
    while (steady_now() < until) {
        shown.sample(mains);
        pause_ms(4);
    }
    const Nanos to = steady_now();
    const auto shares = core_shares(cpu_before, cpu_by_thread_name(), to - from);

    Outcome outcome;
    for (const auto& [name, share] : shares)
        if (is_module_thread(name))
            outcome.module_share += share;
    std::printf("CPU over the window, per thread name:\n");
    print_thread_shares(shares, "  ");
    std::printf("  module per source   %6.2f %% of one core\n",
                outcome.module_share * 100 / scenario.sources);

    std::printf("Frame spacing / period (target: max <= 1.5):\n");
    std::printf("  %-22s %-22s %7s %6s %7s %7s %7s\n", "source", "look", "period", "frames", "median", "p99",
                "max");
    std::vector<double> every;
    for (const Placed& p : all) {
        const std::vector<Nanos> stamps = frames.frames_of(*p.source);
        std::vector<double> ratios;
        for (std::size_t k = 1; k < stamps.size(); ++k)
            ratios.push_back(static_cast<double>(stamps[k] - stamps[k - 1]) / static_cast<double>(p.period));
        // The gap from the window's start to the first frame and from the last
        // frame to its end counts too: a source that stops drawing must show.
        if (!stamps.empty()) {
            ratios.push_back(static_cast<double>(stamps.front() - from) / static_cast<double>(p.period));
            ratios.push_back(static_cast<double>(to - stamps.back()) / static_cast<double>(p.period));
        } else {
            ratios.push_back(static_cast<double>(to - from) / static_cast<double>(p.period));
        }
        const Spread s = spread_of(ratios);
        every.insert(every.end(), ratios.begin(), ratios.end());
        outcome.worst_frame_ratio = std::max(outcome.worst_frame_ratio, s.max);
        std::printf("  %-22s %-22s %5.0fms %6zu %7.2f %7.2f %7.2f\n", p.name.c_str(), p.look.c_str(),
                    ms(p.period), stamps.size(), s.median, s.p99, s.max);
    }
    const Spread overall = spread_of(every);
    std::printf("  all sources: median %.2f, p99 %.2f, max %.2f of the period  %s\n", overall.median,
                overall.p99, overall.max, verdict(overall.max <= 1.5));

    std::printf("Poll cycle / wire floor while this renders (target: <= 1.05):\n");
    std::printf("  %-22s %8s %7s %7s %7s %7s\n", "supply", "floor", "cycles", "median", "p99", "max");
    for (std::size_t i = 0; i < mains.size(); ++i) {
        const Spread s = spread_of(cycle_ratios(*supplies[i], shown.per_main[i], from, to));
        outcome.worst_median_cycle_ratio = std::max(outcome.worst_median_cycle_ratio, s.median);
        std::printf("  %-22s %6.1fms %7zu %7.3f %7.3f %7.3f\n", mains[i].name.c_str(),
                    ms(wire_floor(*poll_family(supplies[i]->model))), s.count, s.median, s.p99, s.max);
    }
    host.release_all();
    return outcome;
}

}  // namespace

int main() {
    Host host;
    const Scenario scenarios[] = {{1, 10}, {8, 10}, {32, 20}};
    std::vector<Outcome> outcomes;
    for (const Scenario& s : scenarios)
        outcomes.push_back(run(host, s));

    std::printf("\nSummary (%d sources = %d supplies + followers; module threads by name)\n", 32, 8);
    const char* names[] = {"1 source  ", "8 sources ", "32 sources"};
    for (std::size_t i = 0; i < outcomes.size(); ++i)
        std::printf(
            "  %s module %5.1f %% of one core (%.2f %% per source), worst frame spacing %.2f x period, "
            "worst median poll cycle %.3f x floor\n",
            names[i], outcomes[i].module_share * 100, outcomes[i].module_share * 100 / scenarios[i].sources,
            outcomes[i].worst_frame_ratio, outcomes[i].worst_median_cycle_ratio);
    const Outcome& big = outcomes.back();
    std::printf("  32 sources: module threads %.1f %% of one core (target <= 60 %%)  %s\n",
                big.module_share * 100, verdict(big.module_share <= 0.60));
    std::printf("  32 sources: every frame within 1.5 x its period (worst %.2f)  %s\n", big.worst_frame_ratio,
                verdict(big.worst_frame_ratio <= 1.5));
    std::printf("  32 sources: median poll cycle <= 1.05 x wire floor (worst %.3f)  %s\n",
                big.worst_median_cycle_ratio, verdict(big.worst_median_cycle_ratio <= 1.05));
    return 0;
}
