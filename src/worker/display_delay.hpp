#pragma once

#include <cstddef>
#include <deque>
#include <optional>

#include "types/reading.hpp"

namespace tensimo {

// What a source shows lags its newest reading by the display delay, so that the
// overlay changes when a late camera picture does. The worker pushes every reading
// it publishes and hands the board each one once it is that old. An entry holds a
// Reading and a History copy, which shares its samples with the worker's (only the
// list of the history's blocks is copied), so the delay keeps at most delay ÷ poll
// period entries of that size and never a second copy of the samples.
class DisplayDelay {
public:
    struct Entry {
        Reading reading;
        History history;
        Nanos at = 0;  // when it was pushed
    };

    void push(const Reading& reading, const History& history, Nanos at);
    // The newest entry pushed at or before now − delay, taken with every older one.
    std::optional<Entry> take_due(Nanos now, Nanos delay);
    // When the oldest entry falls due; nothing when there is none.
    std::optional<Nanos> next_due(Nanos delay) const;
    std::size_t size() const { return entries_.size(); }
    void clear() { entries_.clear(); }

private:
    std::deque<Entry> entries_;
};

}  // namespace tensimo
