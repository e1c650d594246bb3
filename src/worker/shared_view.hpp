#pragma once

#include <memory>
#include <mutex>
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

// The published view of the source with this id, if that source still lives.
std::shared_ptr<SharedView> find_shared_view(std::string_view uuid);

}  // namespace tensimo
