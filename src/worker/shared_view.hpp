#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "worker/reading.hpp"

namespace tensimo {

// What a source publishes so that followers can show the same measurements.
struct SharedView {
    std::mutex mutex;
    Reading reading;
    History history;
    bool is_follower = false;
    bool alive = true;
};

struct FoundView {
    std::shared_ptr<SharedView> view;
    std::string id;  // the source's id on this host, which may differ from the name asked for
};

// The published view of the source that a follow setting names, if that source
// still lives (null view otherwise).
FoundView find_shared_view(std::string_view name);

}  // namespace tensimo
