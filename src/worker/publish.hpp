#pragma once

#include <string>

#include "types/display_board.hpp"
#include "types/reading.hpp"
#include "types/settings.hpp"
#include "types/shared_view.hpp"
#include "worker/status_line.hpp"

namespace tensimo {

// "#RRGGBB" of a host colour 0xAABBGGRR (alpha dropped).
std::string color_code(std::uint32_t host_color);

// Stores a reading and history on the board and in the view shared with followers;
// wakes the render thread when anything visible changed.
void publish(DisplayBoard& board, SharedView& view, const Reading& reading, const History& history);

// The two halves of publish, for a source whose display lags: the newest reading
// (the board's `newest`, the followers' view), and what the source shows.
void publish_newest(DisplayBoard& board, SharedView& view, const Reading& reading, const History& history);
void publish_shown(DisplayBoard& board, const Reading& reading, const History& history);

}  // namespace tensimo
