#pragma once

#include <obs.h>

#include "types/display_board.hpp"

namespace tensimo {

// Render thread body: draws what the board shows into frames for the host's source
// until the board's stop flag is set.
void render_loop(DisplayBoard& board, obs_source_t* host);

// Where finished frames go. By default to the host (obs_source_output_video);
// tests and benchmarks may catch them instead. A sink that throws counts as a
// failed frame. Passing nullptr restores the host.
using FrameSink = void (*)(obs_source_t* source, const obs_source_frame* frame);
void set_frame_sink(FrameSink sink);

}  // namespace tensimo
