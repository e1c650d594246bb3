#pragma once

#include "source/settings.hpp"
#include "worker/reading.hpp"

namespace tensimo {

// What one frame is drawn from, copied whole under the source's mutex so that
// drawing never touches the live source.
struct RenderSnapshot {
    SourceSettings settings;
    Reading display;
    History history;
};

}  // namespace tensimo
