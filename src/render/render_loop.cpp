#include "render/render_loop.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>

#include "platform/clock.hpp"
#include "platform/thread_priority.hpp"
#include "render/look/compose.hpp"
#include "render/frame_renderer.hpp"
#include "render/host_filters.hpp"

namespace tensimo {
namespace {

constexpr Nanos frame_spacing = ms_to_ns(50);
constexpr Nanos idle_check = ms_to_ns(100);

std::atomic<FrameSink> frame_sink{nullptr};

// Waits on the board's condition until done() holds or the deadline passes;
// other notifications only make it check again.
template <typename Done>
void wait_until(DisplayBoard& board, std::unique_lock<std::mutex>& lock, Nanos deadline, Done done) {
    while (!done()) {
        const Nanos left = deadline - steady_now();
        if (left <= 0)
            return;
        board.wake.wait_for(lock, std::chrono::nanoseconds(left));
    }
}

bool animating(const DisplayBoard& board) { return board.visible && draws_animated_layers(board.settings); }

void output(obs_source_t* host, const PixelBuffer& frame) {
    obs_source_frame out{};
    // The host copies the frame and never writes to it.
    out.data[0] = const_cast<std::uint8_t*>(frame.bytes.data());
    out.linesize[0] = static_cast<uint32_t>(frame.stride());
    out.width = static_cast<uint32_t>(frame.width);
    out.height = static_cast<uint32_t>(frame.height);
    out.format = VIDEO_FORMAT_BGRA;
    out.full_range = true;
    out.timestamp = static_cast<uint64_t>(steady_now());
    if (const FrameSink sink = frame_sink.load())
        sink(host, &out);
    else
        obs_source_output_video(host, &out);
}

}  // namespace

void set_frame_sink(FrameSink sink) { frame_sink = sink; }

void render_loop(DisplayBoard& board, obs_source_t* host) {
    lower_current_thread_priority();
    FrameRenderer renderer(shared_foregrounds());
    const Nanos started = steady_now();
    Nanos next_min = started, next_anim = started, last_render = started;
    double phase = 0;
    std::uint64_t last_revision = 0;
    bool last_stale = false, last_animating = false;
    // Whether the next frame goes to the host whatever its pixels: none has gone
    // yet, the host asked for one, or the last one drawn never reached it.
    bool owed = true;

    while (!board.stop) {
        std::unique_lock lock(board.mutex);
        wait_until(board, lock, next_min, [&] { return board.stop.load(); });
        // An animated source shows a new reading at its next tick, so that its
        // frames come at its own rate; what the host asks for comes at once.
        const bool ticking = animating(board);
        const Nanos deadline = ticking ? next_anim : steady_now() + idle_check;
        wait_until(board, lock, deadline, [&] {
            return board.stop || (board.revision != last_revision && (!ticking || board.frame_asked));
        });
        if (board.stop)
            return;

        const Nanos now = steady_now();
        const bool stale = is_stale(board.display, now);
        const bool animate = animating(board);
        const std::uint64_t revision = board.revision;
        const bool changed = revision != last_revision || stale != last_stale;
        // Nothing new and no tick due: look again without the 50 ms spacing.
        if (!changed && !(animate && now >= next_anim))
            continue;

        if (animate && last_animating)
            phase += static_cast<double>(now - last_render) / 1e9;
        last_render = now;
        next_anim = now + ms_to_ns(1000 / std::max(1, board.settings.animation_fps));
        owed = owed || board.frame_asked;
        board.frame_asked = false;
        const RenderSnapshot snapshot{board.settings, board.display, board.history};
        lock.unlock();

        try {
            // An animated source draws again at its next tick: a shared layer
            // still being drawn is taken then rather than waited for now.
            const PixelBuffer& frame = renderer.draw(snapshot, changed, phase, animate);
            // The host keeps showing the last frame it was given, so one with
            // the same pixels is not handed over again, unless a filter keeps
            // time by the frames it is given.
            if (owed || renderer.frame_changed() || has_async_video_filter(host))
                output(host, frame);
            owed = false;
        } catch (...) {
            owed = true;
            blog(LOG_ERROR, "[tensimo] rendering failed");
        }
        next_min = steady_now() + frame_spacing;
        last_animating = animate;
        last_revision = revision;
        last_stale = stale;
    }
}

}  // namespace tensimo
