// The graph's series, held once however many threads keep a copy of it.
//
// Samples live in fixed-size blocks that every copy shares; a copy holds only
// the list of its blocks, where its first sample sits in the first one and how
// many it has. A copy reads only the slots below its own end, which were all
// written before it was made, so copying the series never copies samples.
//
// Appending writes the slot right after the copy's end in its last block, once
// the copy has claimed that slot: a block counts the slots claimed in it and
// only ever counts up, and only the one copy whose end is the block's count
// claims the next slot (an atomic compare and exchange). Any other copy,
// behind the block's count because a copy it was made from or alongside has
// gone on appending, first copies its part of that block into a block of its
// own. So no slot is written twice, no one reads a slot while it is written,
// and a series appended by one copy only (a worker's, as it goes on
// recording) never copies a block. Dropping the oldest samples only moves the
// start; a block goes when no copy holds it any more.
//
// Like any value, a copy is read and written by one thread at a time; copies
// of the same series may be used by different threads at once.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

#include "types/time.hpp"

namespace tensimo {

struct HistorySample {
    double voltage = 0;
    double current = 0;
    Nanos sampled_at = 0;
};

class HistorySamples {
public:
    static constexpr std::size_t block_samples = 256;

    struct Block {
        std::array<HistorySample, block_samples> slots;
        std::atomic<std::size_t> claimed{0};
    };

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = HistorySample;
        using difference_type = std::ptrdiff_t;
        using pointer = const HistorySample*;
        using reference = const HistorySample&;

        const_iterator() = default;
        const_iterator(const std::shared_ptr<Block>* blocks, std::size_t at) : blocks_(blocks), at_(at) {}

        reference operator*() const { return blocks_[at_ / block_samples]->slots[at_ % block_samples]; }
        pointer operator->() const { return &**this; }
        reference operator[](difference_type n) const { return *(*this + n); }

        const_iterator& operator++() { return ++at_, *this; }
        const_iterator& operator--() { return --at_, *this; }
        const_iterator operator++(int) { return {blocks_, at_++}; }
        const_iterator operator--(int) { return {blocks_, at_--}; }
        const_iterator& operator+=(difference_type n) { return at_ += static_cast<std::size_t>(n), *this; }
        const_iterator& operator-=(difference_type n) { return at_ -= static_cast<std::size_t>(n), *this; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.at_ <=> b.at_; }

    private:
        const std::shared_ptr<Block>* blocks_ = nullptr;
        std::size_t at_ = 0;  // counted from the first block's first slot
    };
    using iterator = const_iterator;
    using value_type = HistorySample;
    using size_type = std::size_t;

    HistorySamples() = default;
    template <std::input_iterator It>
    HistorySamples(It first, It last) {
        for (; first != last; ++first)
            push_back(*first);
    }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const_iterator begin() const { return {blocks_.data(), first_}; }
    const_iterator end() const { return {blocks_.data(), first_ + size_}; }
    const HistorySample& operator[](std::size_t i) const { return begin()[static_cast<std::ptrdiff_t>(i)]; }
    const HistorySample& front() const { return *begin(); }
    const HistorySample& back() const { return *(end() - 1); }

    void push_back(const HistorySample& sample);
    void pop_front();
    void clear();

private:
    std::vector<std::shared_ptr<Block>> blocks_;
    std::size_t first_ = 0;  // the first sample's slot in the first block
    std::size_t size_ = 0;
};

}  // namespace tensimo
