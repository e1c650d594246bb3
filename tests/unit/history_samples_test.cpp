#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "types/history_samples.hpp"

namespace tensimo {
namespace {

HistorySample numbered(Nanos n) { return {static_cast<double>(n) / 2, static_cast<double>(n) / 4, n}; }

std::vector<HistorySample> values_of(const HistorySamples& samples) {
    return {samples.begin(), samples.end()};
}

void expect_same(const std::vector<HistorySample>& expected, const HistorySamples& samples,
                 const std::string& what) {
    ASSERT_EQ(samples.size(), expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        ASSERT_EQ(samples[i].sampled_at, expected[i].sampled_at) << what << ", sample " << i;
        ASSERT_EQ(samples[i].voltage, expected[i].voltage) << what << ", sample " << i;
        ASSERT_EQ(samples[i].current, expected[i].current) << what << ", sample " << i;
    }
}

// Copies share their blocks: whatever one copy appends or drops, the samples of
// every other stay as they were, also when two copies append after the same end.
TEST(HistorySamples, EachCopyKeepsItsOwnSamples) {
    struct Case {
        const char* what;
        Nanos kept;     // samples in the series when it is copied
        Nanos dropped;  // dropped from its front before that
    };
    constexpr auto block = static_cast<Nanos>(HistorySamples::block_samples);
    const Case cases[] = {
        {"within the first block", 10, 3},
        {"at a block's end", block, 0},
        {"a slot before a block's end", block - 2, 1},
        {"over several blocks", 3 * block + 7, block + 5},
    };
    for (const Case& c : cases) {
        HistorySamples original;
        for (Nanos n = 0; n < c.kept + c.dropped; ++n)
            original.push_back(numbered(n));
        for (Nanos n = 0; n < c.dropped; ++n)
            original.pop_front();
        HistorySamples copy = original;
        const std::vector<HistorySample> before = values_of(original);

        // The original goes on recording and drops its oldest samples.
        std::vector<HistorySample> original_expected = before;
        for (Nanos n = 0; n < 2 * block + 3; ++n) {
            original.push_back(numbered(1000 + n));
            original.pop_front();
            original_expected.push_back(numbered(1000 + n));
            original_expected.erase(original_expected.begin());
        }
        expect_same(before, copy, std::string(c.what) + ": the copy while the original appends");

        // The copy appends after the end the original has written past.
        HistorySamples sibling = copy;
        copy.push_back(numbered(-1));
        sibling.push_back(numbered(-2));
        sibling.push_back(numbered(-3));
        std::vector<HistorySample> copy_expected = before, sibling_expected = before;
        copy_expected.push_back(numbered(-1));
        sibling_expected.push_back(numbered(-2));
        sibling_expected.push_back(numbered(-3));
        expect_same(copy_expected, copy, std::string(c.what) + ": the copy after its own append");
        expect_same(sibling_expected, sibling, std::string(c.what) + ": a second copy appending");
        expect_same(original_expected, original, std::string(c.what) + ": the original");
    }
}

// The worker records and publishes under a lock while readers take copies and
// read them without it, as the render threads do; every copy a reader took
// must hold consecutive samples, untouched by what the worker writes meanwhile.
TEST(HistorySamples, ReadersCopiesStayWhileTheWorkerAppends) {
    constexpr Nanos appends = 20000;
    constexpr std::size_t longest = 1000;
    std::mutex mutex;
    HistorySamples published;
    std::atomic<bool> done{false};

    const auto reader = [&] {
        std::vector<HistorySamples> held;
        int faults = 0;
        const auto check = [&](const HistorySamples& s) {
            for (std::size_t i = 0; i < s.size(); ++i) {
                const HistorySample& sample = s[i];
                faults += sample.voltage != static_cast<double>(sample.sampled_at) / 2 ||
                          sample.current != static_cast<double>(sample.sampled_at) / 4 ||
                          (i > 0 && sample.sampled_at != s[i - 1].sampled_at + 1);
            }
        };
        while (!done) {
            {
                std::lock_guard lock(mutex);
                held.push_back(published);
            }
            check(held.back());
            if (held.size() > 8)
                held.erase(held.begin());
        }
        for (const HistorySamples& s : held)
            check(s);
        return faults;
    };
    std::atomic<int> faults{0};
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i)
        readers.emplace_back([&] { faults += reader(); });

    HistorySamples working;
    for (Nanos n = 0; n < appends; ++n) {
        working.push_back(numbered(n));
        if (working.size() > longest)
            working.pop_front();
        std::lock_guard lock(mutex);
        published = working;
    }
    done = true;
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(faults, 0);
    ASSERT_EQ(published.size(), longest);
    EXPECT_EQ(published.front().sampled_at, appends - static_cast<Nanos>(longest));
    EXPECT_EQ(published.back().sampled_at, appends - 1);
}

}  // namespace
}  // namespace tensimo
