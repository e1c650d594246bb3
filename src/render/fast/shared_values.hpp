#pragma once

// Immutable values that render threads share by key: the first thread to ask
// for a key makes the value, every later one gets the same, and it is freed
// when the last holder lets go. The table keeps only weak references, so it
// never keeps a value alive; the lock covers the look-up alone, never the
// making, and when two threads make the same value at once the first one
// stored wins and the other's copy is dropped.

#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace tensimo {

template <typename Key, typename Value, typename Hash>
class SharedValues {
public:
    template <typename Make>
    std::shared_ptr<const Value> get(const Key& key, Make&& make) {
        if (auto held = find(key))
            return held;
        auto made = std::make_shared<const Value>(std::forward<Make>(make)(key));
        std::lock_guard lock(mutex_);
        auto& entry = values_[key];
        if (auto held = entry.lock())
            return held;
        entry = made;
        // Entries whose values are gone are cleared as new ones come, so the
        // table grows no larger than the values in use.
        std::erase_if(values_, [](const auto& e) { return e.second.expired(); });
        return made;
    }

    // How many values are still held by someone.
    std::size_t held() {
        std::lock_guard lock(mutex_);
        std::size_t count = 0;
        for (const auto& entry : values_)
            count += !entry.second.expired();
        return count;
    }

private:
    std::shared_ptr<const Value> find(const Key& key) {
        std::lock_guard lock(mutex_);
        const auto found = values_.find(key);
        return found == values_.end() ? nullptr : found->second.lock();
    }

    std::mutex mutex_;
    std::unordered_map<Key, std::weak_ptr<const Value>, Hash> values_;
};

}  // namespace tensimo
