#pragma once

namespace tensimo {

// Process-wide start and stop of the drawing library.
bool start_drawing_library();
void stop_drawing_library();

}  // namespace tensimo
