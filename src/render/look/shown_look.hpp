#pragma once

#include "types/reading.hpp"
#include "types/settings.hpp"

namespace tensimo {

// The settings that a picture of this reading is drawn from, every other one
// at its default: sources that differ only in how they get their readings look
// the same, unless the status strip names the connection.
SourceSettings look_of(const SourceSettings& settings, const Reading& reading);

// The reading as it is drawn at `now`: its freshness kept in its time stamp
// (far ahead when fresh, far back when not, so it no longer depends on the
// clock) and the fields the look does not draw emptied.
Reading shown_of(const Reading& reading, const SourceSettings& look, Nanos now);

}  // namespace tensimo
