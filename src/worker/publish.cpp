#include "worker/publish.hpp"

#include <cstdio>

#include "devices/poll.hpp"
#include "i18n/translate.hpp"

namespace tensimo {
namespace {

std::string output_part(const Reading& r) {
    if (!r.output_known)
        return "Nieznany stan wyjścia — wykres wstrzymany";
    return r.output_on ? "WYJŚCIE ON" : "STOP — wykres zatrzymany";
}

std::string connection_base(const SourceSettings& s) {
    if (!s.follow_source.empty())
        return translate(s.language, "Wspólne dane źródła pomiarów");
    if (s.mode == SourceMode::bridge)
        return translate(s.language, "Połączono z Tensimo");
    return connection_text(s);
}

bool same_history_shape(const History& a, const History& b) {
    if (a.started_at != b.started_at || a.samples.size() != b.samples.size())
        return false;
    return a.samples.empty() || a.samples.back().sampled_at == b.samples.back().sampled_at;
}

}  // namespace

std::string status_text(const SourceSettings& settings, const Reading& reading) {
    if (reading.status_held || !is_fresh(reading, steady_now()))
        return translate(settings.language, reading.status);
    return connection_base(settings) + " · " + translate(settings.language, output_part(reading));
}

std::string color_code(std::uint32_t host_color) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02X%02X%02X", host_color & 0xFF, (host_color >> 8) & 0xFF,
                  (host_color >> 16) & 0xFF);
    return text;
}

void publish(DisplayBoard& board, SharedView& view, const Reading& reading, const History& history) {
    std::unique_lock lock(board.mutex);
    const SourceSettings& s = board.settings;
    const Nanos now = steady_now();

    Reading shown = board.display;
    Reading next = reading;
    shown.status = status_text(s, shown);
    next.status = status_text(s, next);
    const bool shown_recent = now - shown.sampled_at <= stale_after;
    const bool next_recent = now - next.sampled_at <= stale_after;
    shown.sampled_at = next.sampled_at;
    const bool unchanged = shown == next && shown_recent == next_recent && !history.recording &&
                           !board.history.recording && same_history_shape(history, board.history);

    board.display = reading;
    board.history = history;
    {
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
    if (unchanged)
        return;
    ++board.revision;
    lock.unlock();
    board.wake.notify_all();
}

}  // namespace tensimo
