#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "types/reading.hpp"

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

}  // namespace tensimo
