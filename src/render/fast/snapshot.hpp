#pragma once

#include "types/reading.hpp"
#include "types/settings.hpp"

namespace tensimo {

// What one frame is drawn from, copied whole under the source's mutex so that
// drawing never touches the live source.
struct RenderSnapshot {
    SourceSettings settings;
    Reading display;
    History history;
};

}  // namespace tensimo
