// Frame drawing costs of a default source (DarkPremium, animated at 20 FPS, a
// recording graph of 6000 samples in view) and the CPU share of one such
// source receiving a new reading every 50 ms, of one main source with seven
// followers of the same look, and of eight sources with readings of their own,
// each the median of a few windows.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "i18n/translate.hpp"
#include "render/look/compose.hpp"
#include "render/frame_renderer.hpp"
#include "render/fast/pixel_layers.hpp"
#include "render/fast/shared_foreground.hpp"
#include "types/display_board.hpp"
#include "types/shared_view.hpp"
#include "worker/publish.hpp"

namespace {

using namespace tensimo;

constexpr Nanos reading_period = ms_to_ns(50);

RenderSnapshot default_source() {
    RenderSnapshot s;
    s.settings.animation_fps = 20;
    s.display.valid = true;
    s.display.voltage = 12.0;
    s.display.current = 0.4821;
    s.display.output_known = s.display.output_on = true;
    s.display.sampled_at = steady_now();
    // Densest case: all 6000 samples inside the 60-second window.
    s.history.recording = true;
    const Nanos end = s.display.sampled_at;
    for (int i = 0; i < 6000; ++i) {
        const double t = i * 0.01;
        s.history.samples.push_back({12 + 0.3 * std::sin(t / 4) + 0.02 * std::sin(t * 13),
                                     0.45 + 0.1 * std::sin(t / 3) + 0.01 * std::sin(t * 17),
                                     end - ms_to_ns(10) * (5999 - i)});
    }
    s.history.started_at = s.history.samples.front().sampled_at;
    return s;
}

// The worker's next reading: a new value and one more sample; the history
// keeps the start it was recorded from, as a source's does.
void next_reading(RenderSnapshot& s, Nanos now) {
    const double t = static_cast<double>(now % 1'000'000'000'000) / 1e9;
    s.display.sampled_at = now;
    s.display.current = 0.45 + 0.1 * std::sin(t / 3);
    s.history.samples.pop_front();
    s.history.samples.push_back({s.display.voltage, s.display.current, now});
}

void BM_FullPlain(benchmark::State& state) {
    const RenderSnapshot s = default_source();
    for (auto _ : state)
        benchmark::DoNotOptimize(compose_frame(s, LayerMode::Full, 1.0));
}

void BM_Background(benchmark::State& state) {
    const RenderSnapshot s = default_source();
    FrameCaches caches;
    PixelBuffer layer;  // kept, as the render thread keeps it
    double phase = 0;
    for (auto _ : state) {
        compose_layer_into(s, LayerMode::Background, phase += 0.05, &caches, layer);
        benchmark::DoNotOptimize(layer);
    }
}

void BM_Foreground(benchmark::State& state) {
    RenderSnapshot s = default_source();
    FrameCaches caches;
    PixelBuffer layer;
    Nanos now = s.display.sampled_at;
    for (auto _ : state) {
        state.PauseTiming();
        next_reading(s, now += reading_period);
        state.ResumeTiming();
        compose_layer_into(s, LayerMode::Foreground, 0, &caches, layer);
        benchmark::DoNotOptimize(layer);
    }
}

void BM_Overlay(benchmark::State& state) {
    const RenderSnapshot s = default_source();
    const PixelBuffer background = compose_layer(s, LayerMode::Background, 0, nullptr);
    const PixelBuffer foreground = compose_layer(s, LayerMode::Foreground, 0, nullptr);
    PixelBuffer frame;
    for (auto _ : state) {
        state.PauseTiming();
        frame = background;
        state.ResumeTiming();
        overlay_layer(frame, foreground);
        to_straight_alpha(frame);
        benchmark::DoNotOptimize(frame);
    }
}

void BM_Tick(benchmark::State& state) {
    const RenderSnapshot s = default_source();
    FrameRenderer renderer;
    double phase = 0;
    renderer.draw(s, true, phase);
    for (auto _ : state)
        benchmark::DoNotOptimize(renderer.draw(s, false, phase += 0.05));
}

void BM_FrameWithNewReading(benchmark::State& state) {
    RenderSnapshot s = default_source();
    FrameRenderer renderer;
    double phase = 0;
    Nanos now = s.display.sampled_at;
    for (auto _ : state) {
        state.PauseTiming();
        next_reading(s, now += reading_period);
        state.ResumeTiming();
        benchmark::DoNotOptimize(renderer.draw(s, true, phase += 0.05));
    }
}

// A follower's frame with a new reading whose Foreground layer another
// renderer of the same look has drawn.
void BM_FrameWithSharedLayer(benchmark::State& state) {
    RenderSnapshot s = default_source();
    SharedForegrounds shared;
    FrameRenderer main(shared), follower(shared);
    double phase = 0;
    Nanos now = s.display.sampled_at;
    for (auto _ : state) {
        state.PauseTiming();
        next_reading(s, now += reading_period);
        main.draw(s, true, phase += 0.05);
        state.ResumeTiming();
        benchmark::DoNotOptimize(follower.draw(s, true, phase + 0.5));
    }
}

BENCHMARK(BM_FullPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Background)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Foreground)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Overlay)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Tick)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameWithNewReading)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameWithSharedLayer)->Unit(benchmark::kMillisecond);

template <typename Draw>
double median_ms(int runs, Draw draw) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        draw();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::nth_element(times.begin(), times.begin() + runs / 2, times.end());
    return times[static_cast<std::size_t>(runs / 2)];
}

// Sources drawn the way the render thread paces them: a frame at most every
// 50 ms, each one with a new reading. The share is taken over `seconds` after
// a warm-up second in which each source builds what it builds once (panel
// layers, text layouts, the graph's backdrop): a source on the air all day
// pays for that once, not in every second.
constexpr double warm_up_seconds = 1.0;

void sleep_until_ns(Nanos at) {
    std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(at)));
}

// The process's CPU time over `seconds` of wall time, as a share of one core,
// after the warm-up; `stop` then ends the threads.
double cpu_share_over(double seconds, std::atomic<bool>& stop, std::vector<std::thread>& threads) {
    std::this_thread::sleep_for(std::chrono::duration<double>(warm_up_seconds));
    const std::clock_t cpu_start = std::clock();
    const auto wall_start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    stop = true;
    for (auto& t : threads)
        t.join();
    return cpu / wall;
}

// Sources with readings of their own, each drawn by a renderer as the render
// thread's, sharing layers as it does (there is nothing to share).
double cpu_share_of_sources(int sources, double seconds) {
    std::atomic<bool> stop{false};
    SharedForegrounds shared;
    std::vector<std::thread> threads;
    for (int i = 0; i < sources; ++i)
        threads.emplace_back([&] {
            RenderSnapshot s = default_source();
            FrameRenderer renderer(shared);
            double phase = 0;
            while (!stop) {
                const Nanos now = steady_now();
                next_reading(s, now);
                benchmark::DoNotOptimize(renderer.draw(s, true, phase += 0.05));
                sleep_until_ns(now + reading_period);
            }
        });
    return cpu_share_over(seconds, stop, threads);
}

// One main source taking a new reading every 50 ms and publishing it as the
// worker does, and followers of the same look that take the published reading
// and history whenever they draw, at 20 FPS on their own clocks. All render
// through the shared layers, as render threads do.
double cpu_share_of_main_and_followers(int followers, double seconds) {
    std::atomic<bool> stop{false};
    SharedForegrounds shared;
    DisplayBoard main_board;
    SharedView main_view;
    {
        const RenderSnapshot s = default_source();
        publish(main_board, main_view, s.display, s.history);
    }
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        RenderSnapshot s = default_source();
        FrameRenderer renderer(shared);
        double phase = 0;
        while (!stop) {
            const Nanos now = steady_now();
            next_reading(s, now);
            publish(main_board, main_view, s.display, s.history);
            benchmark::DoNotOptimize(renderer.draw(s, true, phase += 0.05));
            sleep_until_ns(now + reading_period);
        }
    });
    for (int i = 0; i < followers; ++i)
        threads.emplace_back([&, i] {
            RenderSnapshot s = default_source();
            s.settings.follow_source = "main";
            FrameRenderer renderer(shared);
            // Followers came on air at their own moments.
            sleep_until_ns(steady_now() + reading_period * (i + 1) / (followers + 1));
            double phase = 0;
            while (!stop) {
                const Nanos now = steady_now();
                bool changed = false;
                {
                    std::lock_guard lock(main_view.mutex);
                    changed = main_view.reading.sampled_at != s.display.sampled_at;
                    if (changed) {
                        s.display = main_view.reading;
                        s.history = main_view.history;
                    }
                }
                benchmark::DoNotOptimize(renderer.draw(s, changed, phase += 0.05));
                sleep_until_ns(now + reading_period);
            }
        });
    return cpu_share_over(seconds, stop, threads) / (followers + 1);
}

// A 5-second share moves by a fifth between windows on a machine whose other
// tenants empty the caches while a source sleeps between frames: the
// median of a few windows is judged, and each window is printed beside it.
constexpr int share_windows = 3;

struct Shares {
    double median = 0;
    std::string each;  // every window's share, in the order measured
};

template <typename Measure>
Shares shares_over_windows(Measure measure) {
    std::vector<double> shares;
    Shares result;
    for (int i = 0; i < share_windows; ++i) {
        shares.push_back(measure());
        char text[32];
        std::snprintf(text, sizeof text, "%s%.2f %%", i ? ", " : "", shares.back() * 100);
        result.each += text;
    }
    std::nth_element(shares.begin(), shares.begin() + share_windows / 2, shares.end());
    result.median = shares[share_windows / 2];
    return result;
}

void print_summary() {
    RenderSnapshot s = default_source();
    FrameCaches caches;
    FrameRenderer renderer;
    const int runs = 41;
    const double full =
        median_ms(runs, [&] { benchmark::DoNotOptimize(compose_frame(s, LayerMode::Full, 1.0)); });
    // Layers and frames are drawn into kept buffers, as the render thread does.
    PixelBuffer layer, frame;
    const double background = median_ms(runs, [&] {
        compose_layer_into(s, LayerMode::Background, 1.0, &caches, layer);
        benchmark::DoNotOptimize(layer);
    });
    const double foreground = median_ms(runs, [&] {
        compose_layer_into(s, LayerMode::Foreground, 0, &caches, layer);
        benchmark::DoNotOptimize(layer);
    });
    const PixelBuffer back = compose_layer(s, LayerMode::Background, 0, &caches);
    const PixelBuffer fore = compose_layer(s, LayerMode::Foreground, 0, &caches);
    const double overlay = median_ms(runs, [&] {
        frame = back;
        overlay_layer(frame, fore);
        to_straight_alpha(frame);
        benchmark::DoNotOptimize(frame);
    });
    renderer.draw(s, true, 0);
    double phase = 0;
    const double tick =
        median_ms(runs, [&] { benchmark::DoNotOptimize(renderer.draw(s, false, phase += 0.05)); });
    RenderSnapshot moving = default_source();
    FrameRenderer thread_renderer;
    Nanos now = moving.display.sampled_at;
    const double with_reading = median_ms(runs, [&] {
        next_reading(moving, now += reading_period);
        benchmark::DoNotOptimize(thread_renderer.draw(moving, true, phase += 0.05));
    });
    SharedForegrounds shared;
    FrameRenderer main(shared), follower(shared);
    RenderSnapshot follower_source = default_source();
    Nanos followed_now = follower_source.display.sampled_at;
    std::vector<double> follower_times;
    for (int i = 0; i < runs; ++i) {
        next_reading(follower_source, followed_now += reading_period);
        main.draw(follower_source, true, phase += 0.05);
        follower_times.push_back(median_ms(
            1, [&] { benchmark::DoNotOptimize(follower.draw(follower_source, true, phase + 0.5)); }));
    }
    std::nth_element(follower_times.begin(), follower_times.begin() + runs / 2, follower_times.end());
    const double with_shared_layer = follower_times[static_cast<std::size_t>(runs / 2)];
    const Shares one = shares_over_windows([] { return cpu_share_of_sources(1, 5.0); });
    const Shares followed = shares_over_windows([] { return cpu_share_of_main_and_followers(7, 5.0); });
    const Shares eight = shares_over_windows([] { return cpu_share_of_sources(8, 5.0); });

    std::printf("\nSummary (medians of %d runs, 6000 samples in view)\n", runs);
    std::printf("  Full (plain drawing)        %7.3f ms\n", full);
    std::printf("  Background (cached panels)  %7.3f ms\n", background);
    std::printf("  Foreground (cached texts)   %7.3f ms\n", foreground);
    std::printf("  Overlay + straight alpha    %7.3f ms (whole frame)\n", overlay);
    std::printf("  Tick (Background + overlay) %7.3f ms = %.2f x Full (target <= 0.25)  %s\n", tick,
                tick / full, tick <= 0.25 * full ? "met" : "MISSED");
    std::printf("  Frame with a new reading    %7.3f ms (render thread: all layers, conversion)\n",
                with_reading);
    std::printf(
        "  Frame with a shared layer   %7.3f ms (a follower: Background, overlay, conversion, copy)\n",
        with_shared_layer);
    std::printf(
        "  CPU share, the median of %d windows of 5 s, each after a %.0f s warm-up, a new reading every 50 "
        "ms:\n",
        share_windows, warm_up_seconds);
    std::printf("  CPU share, 1 source         %6.2f %% of one core (target <= 2.5 %%)  %s  [%s]\n",
                one.median * 100, one.median <= 0.025 ? "met" : "MISSED", one.each.c_str());
    std::printf(
        "  CPU share, 1 main + 7 followers of the same look\n"
        "                              %6.2f %% of one core each (target <= 1.5 %% each)  %s  [%s]\n",
        followed.median * 100, followed.median <= 0.015 ? "met" : "MISSED", followed.each.c_str());
    std::printf(
        "  CPU share, 8 sources with readings of their own\n"
        "                              %6.1f %% of one core in all  [%s]\n",
        eight.median * 100, eight.each.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    load_translations("pl-PL");
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_summary();
    return 0;
}
