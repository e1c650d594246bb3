#pragma once

#include <functional>

#include "types/reading.hpp"

namespace tensimo {

// What a poll reports while it runs: the output state as soon as it is read, and the
// measurements before the slower set-points are read after them.
using OutputCallback = std::function<void(bool known, bool on)>;
using ReadingCallback = std::function<void(const Reading&)>;

}  // namespace tensimo
