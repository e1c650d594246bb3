/*
 * Extends, restarts or freezes the graph's series as readings arrive.
 */
#include "types/reading.hpp"

namespace tensimo {

void History::append(const Reading& r) {
    // An unknown output state leaves recording as it was, so the same series continues once the
    // state is known again.
    if (!r.valid || !r.output_known)
        return;
    if (!r.output_on) {
        recording = false;
        return;
    }
    if (!recording) {
        samples.clear();
        started_at = r.sampled_at;
        recording = true;
    }
    // A repeated timestamp adds nothing.
    if (samples.empty() || r.sampled_at > samples.back().sampled_at)
        samples.push_back({r.voltage, r.current, r.sampled_at});
    while (samples.size() > max_samples || r.sampled_at - samples.front().sampled_at > max_span)
        samples.pop_front();
}

}  // namespace tensimo
