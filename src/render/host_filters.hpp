#pragma once

#include <obs.h>

namespace tensimo {

// Whether an enabled filter on the source works on its frames as they arrive
// (an async video filter, such as the host's own video delay). Such a filter
// keeps time by the frames it is given: it holds a frame until a later one
// comes, and takes a long gap between them for a jump and drops what it
// holds. A source that only hands over changed pixels would leave it stuck, so
// while one is there every frame goes over.
bool has_async_video_filter(obs_source_t* source);

}  // namespace tensimo
