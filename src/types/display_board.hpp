#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "types/reading.hpp"
#include "types/settings.hpp"

namespace tensimo {

// The hand-off from a source's worker to its render thread: the settings in force,
// the reading on show and the graph's history, and the newest reading. The worker publishes into it and
// bumps `revision` whenever a frame would look different; the render thread waits
// on `wake` for a new revision. A settings change, a control request or the stop
// flag wake the worker through the same condition. `mutex` guards every field but
// the atomics, and the control inbox of the same source as well.
struct DisplayBoard {
    std::mutex mutex;
    std::condition_variable wake;
    SourceSettings settings;
    Reading display;
    History history;
    // The newest reading, for the vendor requests and control: `display` lags it by
    // the settings' display delay.
    Reading newest;
    // The host source's name, for the log and the events: the host frees the old
    // name when the source is renamed, so other threads read this copy instead.
    std::string name;
    std::uint64_t revision = 1;
    // Set at create and by the host's update, show and hide (with `revision`): the
    // next frame goes to the host even when its pixels are those of the last one.
    bool frame_asked = true;

    // Counts settings changes, so that a request made under older settings is dropped.
    std::atomic<std::uint64_t> settings_generation{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> visible{false};
};

}  // namespace tensimo
