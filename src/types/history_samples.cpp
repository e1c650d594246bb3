/*
 * Implements appending to and trimming a series whose blocks are shared between copies. The end
 * slot is derived from first_ and size_, so both must stay in step with the block list.
 */
#include "types/history_samples.hpp"

#include <algorithm>

namespace tensimo {

static_assert(std::random_access_iterator<HistorySamples::const_iterator>);

void HistorySamples::push_back(const HistorySample& sample) {
    const std::size_t slot = (first_ + size_) % block_samples;
    // Slot 0 means that there is no block yet or the last one is full: first_ 10 and size_ 246 add
    // up to 256.
    if (slot == 0) {
        auto block = std::make_shared<Block>();
        block->slots[0] = sample;
        block->claimed.store(1, std::memory_order_relaxed);
        blocks_.push_back(std::move(block));
        ++size_;
        return;
    }
    // Say two copies both end at slot 5: the first raises the count to 6, so the second fails here
    // and copies its part out.
    std::size_t expected = slot;
    if (!blocks_.back()->claimed.compare_exchange_strong(expected, slot + 1, std::memory_order_relaxed)) {
        // Another copy has written past this one's end here: go on in a block of its own.
        const std::size_t kept = blocks_.size() == 1 ? first_ : 0;
        auto block = std::make_shared<Block>();
        std::copy(blocks_.back()->slots.begin() + static_cast<std::ptrdiff_t>(kept),
                  blocks_.back()->slots.begin() + static_cast<std::ptrdiff_t>(slot),
                  block->slots.begin() + static_cast<std::ptrdiff_t>(kept));
        block->claimed.store(slot + 1, std::memory_order_relaxed);
        blocks_.back() = std::move(block);
    }
    blocks_.back()->slots[slot] = sample;
    ++size_;
}

// The series must not be empty, or size_ would wrap around.
void HistorySamples::pop_front() {
    if (--size_ == 0) {
        clear();
        return;
    }
    if (++first_ == block_samples) {
        blocks_.erase(blocks_.begin());
        first_ = 0;
    }
}

void HistorySamples::clear() {
    blocks_.clear();
    first_ = 0;
    size_ = 0;
}

}  // namespace tensimo
