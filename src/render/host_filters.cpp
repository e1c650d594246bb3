/*
 * Has OBS enumerate a source's filters with a callback that raises one shared flag on a match; a
 * null source gives false.
 */
#include "render/host_filters.hpp"

namespace tensimo {
namespace {

void note_async_filter(obs_source_t*, obs_source_t* filter, void* found) {
    // The constant combines several bits, so a nonzero AND alone would also match plain video
    // filters.
    if (obs_source_enabled(filter) &&
        (obs_source_get_output_flags(filter) & OBS_SOURCE_ASYNC_VIDEO) == OBS_SOURCE_ASYNC_VIDEO)
        *static_cast<bool*>(found) = true;
}

}  // namespace

bool has_async_video_filter(obs_source_t* source) {
    bool found = false;
    if (source)
        obs_source_enum_filters(source, note_async_filter, &found);
    return found;
}

}  // namespace tensimo
