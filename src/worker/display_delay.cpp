/*
 * A first-in, first-out queue that releases readings by age; pushes must come in time order,
 * because only the front entry's time is tested.
 */
#include "worker/display_delay.hpp"

namespace tensimo {

void DisplayDelay::push(const Reading& reading, const History& history, Nanos at) {
    entries_.push_back({reading, history, at});
}

std::optional<DisplayDelay::Entry> DisplayDelay::take_due(Nanos now, Nanos delay) {
    std::optional<Entry> due;
    // With pushes at 0, 100 and 200 ms and a delay of 100, a call at 210 drops the first and
    // returns the second.
    while (!entries_.empty() && entries_.front().at + delay <= now) {
        due = std::move(entries_.front());
        entries_.pop_front();
    }
    return due;
}

std::optional<Nanos> DisplayDelay::next_due(Nanos delay) const {
    if (entries_.empty())
        return std::nullopt;
    return entries_.front().at + delay;
}

}  // namespace tensimo
