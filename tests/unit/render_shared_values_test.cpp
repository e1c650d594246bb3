// Values shared by key between render threads: each thread gets the value made
// for its own key, however the threads interleave, and a value lives exactly
// as long as someone holds it.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "render/fast/shared_values.hpp"

namespace tensimo {
namespace {

struct Made {
    int key = 0;
    std::vector<int> body;  // large enough that a value freed early is caught by the sanitizers
};

struct IntHash {
    std::size_t operator()(int key) const { return std::hash<int>{}(key); }
};

using Table = SharedValues<int, Made, IntHash>;

// Threads take and drop values of a few keys at once, keeping some across
// rounds: each gets its own key's value, one value per key is held at a time,
// and once all let go nothing is held.
TEST(RenderShared, SharedValuesKeepKeysApartAcrossThreads) {
    Table table;
    std::atomic<int> makes = 0;
    const auto make = [&](int key) {
        ++makes;
        return Made{key, std::vector<int>(256, key)};
    };
    constexpr int keys = 3, threads = 4, rounds = 2000;
    std::atomic<int> wrong = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            std::shared_ptr<const Made> kept;
            for (int round = 0; round < rounds; ++round) {
                const int key = (t + round) % keys;
                const auto value = table.get(key, make);
                if (value->key != key || value->body.back() != key)
                    ++wrong;
                if (round % 7 == 0)
                    kept = value;
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(table.held(), 0u);

    // One holder keeps a value alive for the next one to ask.
    const int before = makes;
    auto first = table.get(1, make);
    auto second = table.get(1, make);
    auto other = table.get(2, make);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, other);
    EXPECT_EQ(makes, before + 2);
    first.reset();
    EXPECT_EQ(table.held(), 2u);
    second.reset();
    other.reset();
    EXPECT_EQ(table.held(), 0u);
    EXPECT_EQ(table.get(1, make)->key, 1);
    EXPECT_EQ(makes, before + 3);
}

}  // namespace
}  // namespace tensimo
