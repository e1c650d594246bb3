/*
 * Stores a reading in two places, each under its own mutex: the board, and the view that followers
 * copy. The render thread is woken only for a difference that shows, so the comparison sets aside
 * what changes with every reading.
 */
#include "worker/publish.hpp"

#include <cstdio>

#include "worker/status_line.hpp"

namespace tensimo {
namespace {

// Compares the start, the count and the newest sample's time, not every sample.
bool same_history_shape(const History& a, const History& b) {
    if (a.started_at != b.started_at || a.samples.size() != b.samples.size())
        return false;
    return a.samples.empty() || a.samples.back().sampled_at == b.samples.back().sampled_at;
}

}  // namespace

// Red is the lowest byte: 0xFF3366CC gives "#CC6633".
std::string color_code(std::uint32_t host_color) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", host_color & 0xFF, (host_color >> 8) & 0xFF,
                  (host_color >> 16) & 0xFF);
    return text;
}

void publish_newest(DisplayBoard& board, SharedView& view, const Reading& reading, const History& history) {
    std::lock_guard lock(board.mutex);
    const SourceSettings& s = board.settings;
    board.newest = reading;
    // Taken while the board's mutex is held; code that needs both must keep this order or risk a
    // deadlock.
    std::lock_guard view_lock(view.mutex);
    view.reading = reading;
    if (!(s.mode == SourceMode::bridge && s.inherit)) {
        for (std::size_t c = 0; c < 3; ++c)
            view.reading.color_codes[c] = color_code(s.colors[c]);
        view.reading.auto_units = s.units;
    }
    view.history = history;
    view.is_follower = !s.follow_source.empty();
}

void publish_shown(DisplayBoard& board, const Reading& reading, const History& history) {
    std::unique_lock lock(board.mutex);
    const SourceSettings& s = board.settings;
    const Nanos now = steady_now();

    Reading shown = board.display;
    Reading next = reading;
    // Statuses count as the same when they read the same on screen.
    const bool same_status_text = status_text(s, shown) == status_text(s, next);
    // Blanked only after the texts were compared. The sample times are evened out below once both
    // ages are judged, so a newer time alone is no change.
    shown.status = next.status = Status{};
    const bool shown_recent = now - shown.sampled_at <= stale_after;
    const bool next_recent = now - next.sampled_at <= stale_after;
    shown.sampled_at = next.sampled_at;
    const bool unchanged = shown == next && same_status_text && shown_recent == next_recent &&
                           !history.recording && !board.history.recording &&
                           same_history_shape(history, board.history);

    // Stored even when unchanged, so the sample time on the board stays current.
    board.display = reading;
    board.history = history;
    if (unchanged)
        return;
    ++board.revision;
    lock.unlock();
    board.wake.notify_all();
}

void publish(DisplayBoard& board, SharedView& view, const Reading& reading, const History& history) {
    publish_newest(board, view, reading, history);
    publish_shown(board, reading, history);
}

}  // namespace tensimo
