#pragma once

#include <string>
#include <vector>

#include "types/messages.hpp"

namespace tensimo {

class Source;

struct FollowableSource {
    std::string id;    // what "follow_source" stores
    std::string name;  // the host's name of the source
};

// Live sources of this type that the asking source (null for the type's default
// sheet) may follow: never itself, never one that follows another source, so the
// sheet cannot build chains. Ordered by name, as people look for them.
std::vector<FollowableSource> followable_sources(const Source* asking);

// The caption of the entry that holds a follower's choice when the chosen source is
// gone or cannot be followed any more: the list keeps the choice, so that opening
// and closing the sheet never changes the setting.
inline constexpr const char* unavailable_source_caption = messages::unavailable_source_kept;

}  // namespace tensimo
