#pragma once

#include <functional>

#include "types/reading.hpp"

namespace tensimo {

// What a poll reports while it runs: the output state as soon as it is read, and the
// measurements before the slower set-points are read after them.
using OutputCallback = std::function<void(bool known, bool on)>;
using ReadingCallback = std::function<void(const Reading&)>;

// Called, with the Bus's lock held, wherever a cycle of several exchanges leaves the
// line quiet between two of them, so that a waiting control command goes out after
// the exchange on the wire instead of after the whole cycle. True when it used the
// line: what the cycle read before is then out of date and the cycle starts again.
using BetweenExchanges = std::function<bool()>;

}  // namespace tensimo
