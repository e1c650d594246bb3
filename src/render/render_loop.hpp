#pragma once

#include <obs.h>

namespace tensimo {

class Source;

// Render thread body: draws the source's display into frames for the host.
void render_loop(Source& source);

// Where finished frames go. By default to the host (obs_source_output_video);
// tests and benchmarks may catch them instead. A sink that throws counts as a
// failed frame. Passing nullptr restores the host.
using FrameSink = void (*)(obs_source_t* source, const obs_source_frame* frame);
void set_frame_sink(FrameSink sink);

}  // namespace tensimo
