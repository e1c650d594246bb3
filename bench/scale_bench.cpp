// A scene full of supplies in the real libobs: one, eight and 32 Tensimo sources,
// a quarter of them polling simulated supplies of mixed families (each on its own
// pseudo-terminal, in a child process) and the rest following them in mixed layouts
// and skins. Over a measuring window after a warm-up it reports
//  - the processor time of the module's threads, by thread name (schedstat);
//  - per source, the spacing of its frames over its period: the animation tick
//    for animated sources, the worker's interval for the others (whose frames
//    come only for the readings that change something on them);
//  - per supply, the poll cycle over its wire floor. The cycle is timed from the
//    cycle's first query as the simulator logged it to the reading's sampled_at,
//    plus the mandated pause before that query: the worker's wake-up from that
//    pause is the only part counted at its nominal length.
// Then the frames handed to the host per second for each look, while the
// output is on and after it went off, and the share per source of one main
// source with seven followers of the same look.
// Frames are caught before the host (the host's own cost is host_cost.py's).
#include <algorithm>
#include <cmath>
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
    bool animated = false;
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
        p.animated = draws_animated_layers(s);
        p.period = p.animated ? ms_to_ns(1000 / std::max(1, s.animation_fps)) : ms_to_ns(s.interval);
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

    std::printf(
        "Frame spacing / period (target: max <= 1.5; a still look's gaps less the whole poll cycles in "
        "them that changed nothing on it, raw max beside):\n");
    std::printf("  %-22s %-22s %7s %6s %7s %7s %7s %7s\n", "source", "look", "period", "frames", "median",
                "p99", "max", "raw max");
    std::vector<double> every;
    for (const Placed& p : all) {
        const std::vector<Nanos> stamps = frames.frames_of(*p.source);
        std::vector<double> ratios;
        const auto gap = [&](Nanos a, Nanos b) {
            ratios.push_back(static_cast<double>(b - a) / static_cast<double>(p.period));
        };
        for (std::size_t k = 1; k < stamps.size(); ++k)
            gap(stamps[k - 1], stamps[k]);
        // The gap from the window's start to the first frame and from the last
        // frame to its end counts too: a source that stops drawing must show.
        if (!stamps.empty()) {
            gap(from, stamps.front());
            gap(stamps.back(), to);
        } else {
            gap(from, to);
        }
        const double raw_max = spread_of(ratios).max;
        // A still look hands over a frame only for a poll cycle that changed
        // something on it, so its frames lie on the cycles: a gap of n cycles
        // that brought nothing new is judged as one.
        if (!p.animated)
            for (double& r : ratios)
                r -= std::max(0.0, std::round(r) - 1);
        const Spread s = spread_of(ratios);
        every.insert(every.end(), ratios.begin(), ratios.end());
        outcome.worst_frame_ratio = std::max(outcome.worst_frame_ratio, s.max);
        std::printf("  %-22s %-22s %5.0fms %6zu %7.2f %7.2f %7.2f %7.2f\n", p.name.c_str(), p.look.c_str(),
                    ms(p.period), stamps.size(), s.median, s.p99, s.max, raw_max);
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

// Frames handed to the host per second, per look, while the supply's output is
// on (every reading moves the graph and the values) and after it went off (the
// graph stands still and the readings repeat): a look that does not animate
// hands over nothing then.
struct LookRates {
    std::vector<std::string> looks;
    std::vector<double> moving, frozen;
    std::vector<bool> animated;
};

LookRates frames_per_look(Host& host) {
    std::printf("\n=== Frames handed to the host per look: one KA3005P, 100 ms poll\n");
    Supply supply("KA3005P");
    Source& main = host.create(main_source_json(supply, interval_ms), "looks main");
    const std::string follow = R"({"enabled":true,"follow_source":")" + main.ids.id + R"(","interval":)" +
                               std::to_string(interval_ms);
    struct Look {
        std::string name;
        Source* source;
    };
    std::vector<Look> looks = {
        {"DarkPremium animated", &main},
        {"DarkPremium still", &host.create(follow + R"(,"animated_waves":false})", "looks still")},
        {"Classic", &host.create(follow + R"(,"skin":"Classic"})", "looks classic")},
        {"Classic tiles", &host.create(follow + R"(,"skin":"Classic","layout":"tiles"})", "looks tiles")},
        {"follower (DarkPremium)", &host.create(follow + "}", "looks follower")},
    };
    FrameLog frames;
    const auto shows = [&](bool output_on) {
        for (const Look& l : looks) {
            std::lock_guard lock(l.source->board.mutex);
            const Reading& r = l.source->board.display;
            if (!r.valid || r.output_on != output_on)
                return false;
        }
        return true;
    };
    const auto rate_over = [&](double seconds) {
        pause_ms(1500);  // what the last change drew has gone out
        frames.clear();
        const Nanos from = steady_now();
        pause_ms(static_cast<int>(seconds * 1000));
        const double wall = static_cast<double>(steady_now() - from) / 1e9;
        std::vector<double> rates;
        for (const Look& l : looks)
            rates.push_back(static_cast<double>(frames.frames_of(*l.source).size()) / wall);
        return rates;
    };
    LookRates out;
    if (!wait_for([&] { return shows(true); }, ms_to_ns(30'000)))
        std::printf("  (the sources did not show the output on within 30 s)\n");
    out.moving = rate_over(5);
    supply.command("output off");
    if (!wait_for([&] { return shows(false); }, ms_to_ns(30'000)))
        std::printf("  (the sources did not show the output off within 30 s)\n");
    out.frozen = rate_over(5);
    std::printf("  %-24s %14s %22s\n", "look", "output on", "output off (graph still)");
    for (std::size_t i = 0; i < looks.size(); ++i) {
        out.looks.push_back(looks[i].name);
        std::lock_guard lock(looks[i].source->board.mutex);
        out.animated.push_back(draws_animated_layers(looks[i].source->board.settings));
        std::printf("  %-24s %9.1f /s %17.1f /s\n", looks[i].name.c_str(), out.moving[i], out.frozen[i]);
    }
    host.release_all();
    return out;
}

// One main source and seven followers of the same look (DarkPremium, animated):
// the module's threads' share per source.
double main_and_followers_share(Host& host, double seconds) {
    std::printf("\n=== One main source and seven followers of the same look, %.0f s window\n", seconds);
    Supply supply("KA3005P");
    Source& main = host.create(main_source_json(supply, interval_ms), "same look main");
    for (int i = 0; i < 7; ++i)
        host.create(R"({"enabled":true,"follow_source":")" + main.ids.id + R"(","interval":)" +
                        std::to_string(interval_ms) + "}",
                    "same look follower " + std::to_string(i + 1));
    wait_for(
        [&] {
            std::lock_guard lock(main.board.mutex);
            return main.board.display.valid && main.board.history.samples.size() >= 5;
        },
        ms_to_ns(30'000));
    pause_ms(2000);
    FrameLog frames;
    const auto before = cpu_by_thread_name();
    const Nanos from = steady_now();
    pause_ms(static_cast<int>(seconds * 1000));
    const auto shares = core_shares(before, cpu_by_thread_name(), steady_now() - from);
    double module = 0;
    for (const auto& [name, share] : shares)
        if (is_module_thread(name))
            module += share;
    print_thread_shares(shares, "  ");
    host.release_all();
    return module / 8;
}

}  // namespace

int main(int argc, char** argv) {
    // `scale_bench 32` measures only the largest scene, `scale_bench same-look`
    // only the main source with its followers (for a profiler).
    const bool only_largest = argc > 1 && std::string(argv[1]) == "32";
    Host host;
    if (argc > 1 && std::string(argv[1]) == "same-look") {
        const double share = main_and_followers_share(host, 10);
        std::printf("  1 main + 7 followers of the same look: %.2f %% of one core each\n", share * 100);
        return 0;
    }
    const Scenario scenarios[] = {{1, 10}, {8, 10}, {32, 20}};
    std::vector<Scenario> measured;
    std::vector<Outcome> outcomes;
    for (const Scenario& s : scenarios)
        if (!only_largest || s.sources == 32) {
            measured.push_back(s);
            outcomes.push_back(run(host, s));
        }
    LookRates rates;
    double same_look = 0;
    if (!only_largest) {
        rates = frames_per_look(host);
        same_look = main_and_followers_share(host, 10);
    }

    std::printf("\nSummary (%d sources = %d supplies + followers; module threads by name)\n", 32, 8);
    for (std::size_t i = 0; i < outcomes.size(); ++i)
        std::printf(
            "  %2d source%s module %5.1f %% of one core (%.2f %% per source), worst frame spacing %.2f x "
            "period, worst median poll cycle %.3f x floor\n",
            measured[i].sources, measured[i].sources == 1 ? " " : "s", outcomes[i].module_share * 100,
            outcomes[i].module_share * 100 / measured[i].sources, outcomes[i].worst_frame_ratio,
            outcomes[i].worst_median_cycle_ratio);
    const Outcome& big = outcomes.back();
    std::printf("  32 sources: module threads %.1f %% of one core (target <= 20 %%)  %s\n",
                big.module_share * 100, verdict(big.module_share <= 0.20));
    std::printf("  32 sources: every frame within 1.5 x its period (worst %.2f)  %s\n", big.worst_frame_ratio,
                verdict(big.worst_frame_ratio <= 1.5));
    std::printf("  32 sources: median poll cycle <= 1.05 x wire floor (worst %.3f)  %s\n",
                big.worst_median_cycle_ratio, verdict(big.worst_median_cycle_ratio <= 1.05));
    if (only_largest)
        return 0;
    std::printf("  1 main + 7 followers of the same look: %.2f %% of one core each (target <= 0.6 %%)  %s\n",
                same_look * 100, verdict(same_look <= 0.006));
    std::printf("  Frames handed to the host per second (output on / output off, graph still):\n");
    for (std::size_t i = 0; i < rates.looks.size(); ++i) {
        // Still looks hand over nothing while nothing on them changes; animated
        // ones a frame per tick (15 FPS by default), no more.
        const bool met = rates.animated[i] ? rates.moving[i] <= 15.5 && rates.frozen[i] <= 15.5
                                           : rates.frozen[i] == 0 && rates.moving[i] <= 10.5;
        std::printf("    %-24s %5.1f / %5.1f  (target: %s)  %s\n", rates.looks[i].c_str(), rates.moving[i],
                    rates.frozen[i], rates.animated[i] ? "one a tick, 15 /s" : "<= 10 /s, none while still",
                    verdict(met));
    }
    return 0;
}
