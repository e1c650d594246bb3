/*
 * Looks up names in lists of live sources with find_named_source, then checks which pair of ids
 * choose_source_ids gives a new source. Both tests walk tables of plain values, so no running
 * source takes part. They meet in SourceIds: the pair chosen in the second test has the form that
 * the first one searches.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "types/source_ids.hpp"

namespace tensimo {
namespace {

const SourceIds& itself(const SourceIds& ids) { return ids; }

// What a follow setting finds among live sources, as followers, the follow list and
// duplicate detection all look it up. "own-*" are ids our module made on a host
// without uuids; "host-*" are a newer host's uuids.
TEST(SourceIds, AFollowSettingFindsItsSource) {
    // The name "host-b" fits two entries, as host id at index 1 and as own id of host-c at index
    // 2; index 1 is expected.
    const std::vector<SourceIds> newer_host{
        {"host-a", "own-a"}, {"host-b", ""}, {"host-c", "host-b"}, {"host-d", "own-d"}};
    const std::vector<SourceIds> older_host{{"own-a", ""}, {"own-d", ""}};
    struct Case {
        const char* what;
        const std::vector<SourceIds>* live;
        std::string name;
        int expected;  // index in live, -1 for none
    };
    const Case cases[] = {
        {"host id", &newer_host, "host-a", 0},
        {"own id brought from an older host", &newer_host, "own-a", 0},
        {"own id of a later source", &newer_host, "own-d", 3},
        {"a host id wins over an own id that names it too", &newer_host, "host-b", 1},
        {"unknown name", &newer_host, "own-x", -1},
        {"empty setting names no source, not one without own id", &newer_host, "", -1},
        {"own id on a host without uuids", &older_host, "own-d", 1},
        {"no live sources", &older_host, "host-a", -1},
    };
    for (const Case& c : cases) {
        const auto found = find_named_source(*c.live, c.name, itself);
        // A miss is returned as end(), which becomes -1 so that hits and misses compare alike.
        const int index = found == c.live->end() ? -1 : static_cast<int>(found - c.live->begin());
        EXPECT_EQ(index, c.expected) << c.what;
    }
}

// A null host_uuid stands for a host without uuids, and taken means that a live source already has
// the saved id. A taken id is never kept: it gives way to "fresh" on an older host and to an empty
// own id on a newer one.
TEST(SourceIds, ANewSourceGetsTheIdsOfItsHost) {
    struct Case {
        const char* what;
        const char* host_uuid;
        std::string saved;
        bool taken;
        SourceIds expected;
    };
    const Case cases[] = {
        {"older host, saved id kept across reloads", nullptr, "own-a", false, {"own-a", ""}},
        {"older host, new source", nullptr, "", false, {"fresh", ""}},
        {"older host, duplicate of a live source", nullptr, "own-a", true, {"fresh", ""}},
        {"newer host, scene saved on an older host", "host-a", "own-a", false, {"host-a", "own-a"}},
        {"newer host, new source", "host-a", "", false, {"host-a", ""}},
        {"newer host, duplicate answers to no own id", "host-b", "own-a", true, {"host-b", ""}},
    };
    for (const Case& c : cases) {
        const SourceIds ids = choose_source_ids(c.host_uuid, c.saved, c.taken, "fresh");
        EXPECT_EQ(ids.id, c.expected.id) << c.what;
        EXPECT_EQ(ids.own_id, c.expected.own_id) << c.what;
    }
}

}  // namespace
}  // namespace tensimo
