#pragma once

#include <string>
#include <vector>

namespace tensimo {

class Source;

struct FollowableSource {
    std::string id;    // what "follow_source" stores
    std::string name;  // the host's name of the source
};

// Live sources of this type that the asking source (null for the type's default
// sheet) may follow: never itself, never one that follows another source, so the
// sheet cannot build chains. Ordered by id.
std::vector<FollowableSource> followable_sources(const Source* asking);

}  // namespace tensimo
