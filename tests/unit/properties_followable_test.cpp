#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <obs.h>

#include "properties/followable_sources.hpp"
#include "source/source.hpp"
#include "waiting.hpp"

namespace tensimo {
namespace {

struct TestSource {
    obs_source_t* source;
    TestSource(const char* name, const std::string& follow = "") {
        obs_data_t* settings = obs_data_create();
        obs_data_set_string(settings, "follow_source", follow.c_str());
        source = obs_source_create_private("tensimo_native", name, settings);
        obs_data_release(settings);
    }
    ~TestSource() { obs_source_release(source); }
    Source& object() const { return *static_cast<Source*>(obs_obj_get_data(source)); }
    const std::string& id() const { return object().ids.id; }
};

using Offered = std::vector<std::pair<std::string, std::string>>;  // caption, value

// What a sheet offers under "follow_source", restricted to the sources of this test
// (other tests may leave their own sources alive).
Offered offered(obs_properties_t* props, const std::vector<const TestSource*>& ours) {
    obs_property_t* list = obs_properties_get(props, "follow_source");
    Offered result;
    for (size_t i = 1; i < obs_property_list_item_count(list); ++i) {
        const std::string value = obs_property_list_item_string(list, i);
        for (const TestSource* source : ours)
            if (source->id() == value)
                result.emplace_back(obs_property_list_item_name(list, i), value);
    }
    obs_properties_destroy(props);
    return result;
}

Offered sorted_by_id(Offered items) {
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
    return items;
}

TEST(FollowableSources, SheetOffersOtherMainSourcesByNameNeverItselfNorAFollower) {
    TestSource main_a("Bench supply A");
    TestSource main_b("Bench supply B");
    ASSERT_NE(main_a.source, nullptr);
    ASSERT_NE(main_b.source, nullptr);
    TestSource follower("Mirror of A", main_a.id());
    ASSERT_NE(follower.source, nullptr);
    const std::vector<const TestSource*> ours = {&main_a, &main_b, &follower};

    EXPECT_EQ(offered(obs_source_properties(main_a.source), ours),
              (Offered{{"Bench supply B", main_b.id()}}));
    EXPECT_EQ(offered(obs_source_properties(main_b.source), ours),
              (Offered{{"Bench supply A", main_a.id()}}));
    EXPECT_EQ(offered(obs_source_properties(follower.source), ours),
              sorted_by_id({{"Bench supply A", main_a.id()}, {"Bench supply B", main_b.id()}}));
    // The type's own sheet has no asking source: every main source is offered.
    EXPECT_EQ(offered(obs_get_source_properties("tensimo_native"), ours),
              sorted_by_id({{"Bench supply A", main_a.id()}, {"Bench supply B", main_b.id()}}));
}

TEST(FollowableSources, ListFollowsRenamesUpdatesAndDestruction) {
    TestSource main_a("Supply one");
    TestSource main_b("Supply two");
    ASSERT_NE(main_a.source, nullptr);
    ASSERT_NE(main_b.source, nullptr);
    const std::vector<const TestSource*> ours = {&main_a, &main_b};

    obs_source_set_name(main_b.source, "Supply two renamed");
    EXPECT_EQ(offered(obs_source_properties(main_a.source), ours),
              (Offered{{"Supply two renamed", main_b.id()}}));

    // Once B starts following A it is no longer offered to anyone.
    obs_data_t* settings = obs_source_get_settings(main_b.source);
    obs_data_set_string(settings, "follow_source", main_a.id().c_str());
    main_b.object().update(settings);  // what the host's deferred update ends in
    obs_data_release(settings);
    EXPECT_TRUE(offered(obs_source_properties(main_a.source), ours).empty());
    EXPECT_EQ(offered(obs_source_properties(main_b.source), ours), (Offered{{"Supply one", main_a.id()}}));

    TestSource short_lived("Short-lived supply");
    ASSERT_NE(short_lived.source, nullptr);
    const std::string id = short_lived.id();
    auto offered_by_default = [&] {
        for (const FollowableSource& source : followable_sources(nullptr))
            if (source.id == id)
                return true;
        return false;
    };
    EXPECT_TRUE(offered_by_default());
    // Removed by the user, the source is gone from the sheet at once, though it
    // still exists until its last reference goes.
    obs_source_remove(short_lived.source);
    EXPECT_FALSE(offered_by_default()) << "a removed source is still offered";
    obs_source_release(short_lived.source);
    short_lived.source = nullptr;
    // The host destroys sources on a task thread of its own (its wait for that queue
    // needs running video), so this takes a while.
    EXPECT_TRUE(test::wait_until([&] { return !offered_by_default(); }))
        << "a destroyed source is still offered";
}

}  // namespace
}  // namespace tensimo
