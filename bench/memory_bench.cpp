// Resident memory per source in the real libobs. One source is made and left to
// draw first, so that what every process pays once (fonts, the drawing library,
// the translation table) is not counted; then N default sources (DarkPremium,
// animated, combined layout, each polling its own simulated supply with the
// output on) are added and left to draw and record. The growth of the process's
// resident memory over N is one source's share: its history, drawing layers and
// caches, its threads' stacks and the allocator's arenas they touch.
//
// A full history (6000 samples) takes ten minutes at the fastest poll, longer
// than a benchmark should run, so the blocks that the samples still missing
// would fill are added, once: every copy of the history a source keeps (the
// worker's, the displayed one, the one published for followers, the render
// thread's snapshot and the keys of shared layers) holds the same blocks.
//
// Frames are caught before they reach the host: libobs started without video
// output never takes the frames a source hands it, and queues up to 30 copies
// of each source's frame before it drops them (about 40 MB a source), which a
// running host does not do. What a running host keeps of each frame is its own
// and is printed beside the figures, not counted in them.
#include <malloc.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_host.hpp"
#include "render/look/compose.hpp"
#include "render/render_loop.hpp"

namespace {

using namespace tensimo;
using namespace tensimo::bench;

constexpr int added = 8;
constexpr double target_mb = 8;
constexpr std::size_t full_history = 6000;
constexpr std::size_t block_samples = HistorySamples::block_samples;
// At worst the first sample sits in the last slot of its block.
constexpr std::size_t full_history_blocks = (full_history + block_samples - 1) / block_samples + 1;
// Three tiles at the default font, the graph, no status strip.
constexpr int default_frame_height = 386;

double mb(double bytes) { return bytes / (1024.0 * 1024.0); }

std::size_t history_size(Source& source) {
    std::lock_guard lock(source.board.mutex);
    return source.board.history.samples.size();
}

// Bytes handed out and not given back, by the allocator and as pages for the
// large pixel buffers: the rest of the resident growth is the threads' stacks,
// the drawing libraries' own pages and what the allocator keeps free.
std::size_t heap_in_use() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd + pages_in_use();
}

struct Added {
    double per_source = 0;  // bytes
    double heap_per_source = 0;
    std::size_t samples = 0;
};

// Adds `count` sources with the extra settings and lets them draw and record;
// with own_looks each has a background colour of its own (one step of blue
// apart), so that each is a look alone.
Added add_sources(Host& host, std::vector<std::unique_ptr<Supply>>& supplies, std::size_t& next_supply,
                  int count, const std::string& extra, const std::string& label, bool own_looks = false) {
    const std::size_t before = resident_bytes();
    const std::size_t heap_before = heap_in_use();
    std::vector<Source*> sources;
    for (int i = 0; i < count; ++i) {
        std::string json = main_source_json(*supplies[next_supply++]);
        json.insert(json.size() - 1, extra);
        if (own_looks)
            json.insert(json.size() - 1,
                        R"(,"background":)" + std::to_string(0xEE201810u + 1 + static_cast<unsigned>(i)));
        sources.push_back(&host.create(json, label + " " + std::to_string(i + 1)));
    }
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
    Added a;
    a.per_source = static_cast<double>(resident_bytes() - before) / count;
    a.heap_per_source = (static_cast<double>(heap_in_use()) - static_cast<double>(heap_before)) / count;
    for (Source* s : sources)
        a.samples += history_size(*s);
    a.samples /= sources.size();
    return a;
}

double with_full_history(const Added& a) {
    const std::size_t held = (a.samples + block_samples - 1) / block_samples;
    return a.per_source + static_cast<double>((full_history_blocks - std::min(held, full_history_blocks)) *
                                              sizeof(HistorySamples::Block));
}

}  // namespace

// Takes the frames in place of the host, which would only queue them (see above).
void drop_frame(obs_source_t*, const obs_source_frame*) {}

int main() {
    Host host;
    set_frame_sink(&drop_frame);
    std::vector<std::unique_ptr<Supply>> supplies;
    for (int i = 0; i < 1 + 3 * added; ++i)
        supplies.push_back(std::make_unique<Supply>("KA3010P"));
    std::size_t next_supply = 0;

    Source& first = host.create(main_source_json(*supplies[next_supply++]), "first");
    wait_for([&] { return history_size(first) >= 20; }, ms_to_ns(30'000));
    pause_ms(1000);
    const std::size_t start = resident_bytes();
    const std::size_t heap_start = heap_in_use();

    // Classic sources first: what is left when the animated panels are not drawn.
    const Added classic = add_sources(host, supplies, next_supply, added, R"(,"skin":"Classic")", "classic");
    const Added premium = add_sources(host, supplies, next_supply, added, "", "default");
    // None of these shares its Foreground layer with another.
    const Added alone = add_sources(host, supplies, next_supply, added, "", "alone", true);
    const std::size_t settled = resident_bytes();
    pause_ms(10'000);
    const double drift = static_cast<double>(resident_bytes()) - static_cast<double>(settled);
    host.release_all();
    pause_ms(500);
    const std::size_t released = resident_bytes();
    const std::size_t heap_released = heap_in_use();

    const double frame_mb = mb(static_cast<double>(frame_width) * default_frame_height * 4);
    const double full = mb(with_full_history(premium));
    const double full_alone = mb(with_full_history(alone));
    std::printf("Resident memory per source (%d sources of each kind added after a first one)\n", added);
    std::printf("  process with one source      %7.1f MB\n", mb(static_cast<double>(start)));
    std::printf(
        "  Classic, not animated        %7.2f MB per source, %5.2f MB of it allocated (histories of %zu)\n",
        mb(classic.per_source), mb(classic.heap_per_source), classic.samples);
    std::printf(
        "  default (DarkPremium)        %7.2f MB per source, %5.2f MB of it allocated (histories of %zu)\n",
        mb(premium.per_source), mb(premium.heap_per_source), premium.samples);
    std::printf(
        "  default, each a look alone   %7.2f MB per source, %5.2f MB of it allocated (histories of %zu)\n",
        mb(alone.per_source), mb(alone.heap_per_source), alone.samples);
    std::printf("  a full history adds          %7.2f MB (%zu samples, %zu blocks of %zu B, held once)\n",
                mb(with_full_history({})), full_history, full_history_blocks, sizeof(HistorySamples::Block));
    std::printf("  growth over 10 s more        %7.2f MB per source\n", mb(drift / (3 * added)));
    std::printf("  the host's copy of a frame   %7.2f MB per source, not counted (960 x %d BGRA)\n", frame_mb,
                default_frame_height);
    std::printf("  default source, full history %7.2f MB   target <= %.0f MB   %s  (eight of one look)\n",
                full, target_mb, verdict(full <= target_mb));
    std::printf("  default source, full history %7.2f MB   target <= %.0f MB   %s  (each a look alone)\n",
                full_alone, target_mb, verdict(full_alone <= target_mb));
    std::printf("After releasing every source\n");
    std::printf("  process                      %7.1f MB (%+.1f MB over the process with one source)\n",
                mb(static_cast<double>(released)),
                mb(static_cast<double>(released) - static_cast<double>(start)));
    std::printf("  allocated                    %7.1f MB (%+.1f MB over the process with one source)\n",
                mb(static_cast<double>(heap_released)),
                mb(static_cast<double>(heap_released) - static_cast<double>(heap_start)));
    return 0;
}
