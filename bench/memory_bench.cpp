// Resident memory per source in the real libobs. One source is made and left to
// draw first, so that what every process pays once (fonts, the drawing library,
// the translation table) is not counted; then N default sources (DarkPremium,
// animated, combined layout, each polling its own simulated supply with the
// output on) are added and left to draw and record. The growth of the process's
// resident memory over N is one source's share: its history, drawing layers and
// caches, its threads' stacks and the allocator's arenas they touch.
//
// A full history (6000 samples) takes ten minutes at the fastest poll, longer
// than a benchmark should run, so the samples still missing are added at their
// size in each copy of the history a source keeps (the worker's, the displayed
// one, the one published for followers, and the render thread's snapshot).
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_host.hpp"

namespace {

using namespace tensimo;
using namespace tensimo::bench;

constexpr int added = 8;
constexpr double target_mb = 8;
constexpr std::size_t full_history = 6000;
constexpr std::size_t history_copies = 4;

double mb(double bytes) { return bytes / (1024.0 * 1024.0); }

std::size_t history_size(Source& source) {
    std::lock_guard lock(source.board.mutex);
    return source.board.history.samples.size();
}

}  // namespace

int main() {
    const char* tmp = std::getenv("TMPDIR");
    const std::string log_dir = std::string(tmp ? tmp : "/tmp") + "/tensimo-bench";
    Host host;
    std::vector<std::unique_ptr<Supply>> supplies;
    for (int i = 0; i <= added; ++i)
        supplies.push_back(std::make_unique<Supply>("KA3010P", log_dir));

    Source& first = host.create(main_source_json(*supplies[0]), "first");
    wait_for([&] { return history_size(first) >= 20; }, ms_to_ns(30'000));
    pause_ms(1000);
    const std::size_t before = resident_bytes();

    std::vector<Source*> sources;
    for (int i = 1; i <= added; ++i)
        sources.push_back(&host.create(main_source_json(*supplies[static_cast<std::size_t>(i)]),
                                       "source " + std::to_string(i)));
    // Several frames drawn and a history of a few seconds in each.
    wait_for(
        [&] {
            for (Source* s : sources)
                if (history_size(*s) < 60)
                    return false;
            return true;
        },
        ms_to_ns(60'000));
    pause_ms(2000);
    const std::size_t after = resident_bytes();
    std::size_t samples = 0;
    for (Source* s : sources)
        samples += history_size(*s);
    samples /= sources.size();

    const double per_source = static_cast<double>(after - before) / added;
    const double missing_history = static_cast<double>((full_history - std::min(samples, full_history)) *
                                                       sizeof(HistorySample) * history_copies);
    const double projected = per_source + missing_history;
    host.release_all();
    pause_ms(500);
    const std::size_t released = resident_bytes();

    std::printf("Resident memory per default source (%d sources added after a first one)\n", added);
    std::printf("  process before          %8.1f MB\n", mb(static_cast<double>(before)));
    std::printf("  process after           %8.1f MB (histories of %zu samples)\n",
                mb(static_cast<double>(after)), samples);
    std::printf("  measured per source     %8.2f MB\n", mb(per_source));
    std::printf("  full history added      %8.2f MB (%zu more samples x %zu B x %zu copies)\n",
                mb(missing_history), full_history - std::min(samples, full_history), sizeof(HistorySample),
                history_copies);
    std::printf("  per source, full history %7.2f MB (target <= %.0f MB)  %s\n", mb(projected), target_mb,
                verdict(mb(projected) <= target_mb));
    std::printf("  process after releasing all %5.1f MB\n", mb(static_cast<double>(released)));
    return 0;
}
