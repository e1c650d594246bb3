#include "platform/drawing_library.hpp"

namespace tensimo {

// cairo and pango need no global start; their font caches live for the process.
bool start_drawing_library() { return true; }
void stop_drawing_library() {}

}  // namespace tensimo
