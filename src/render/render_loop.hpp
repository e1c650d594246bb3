#pragma once

namespace tensimo {

class Source;

// Render thread body: draws the source's display into frames for the host.
void render_loop(Source& source);

}  // namespace tensimo
