#include <algorithm>
#include <memory>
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
              (Offered{{"Bench supply A", main_a.id()}, {"Bench supply B", main_b.id()}}));
    // The type's own sheet has no asking source: every main source is offered.
    EXPECT_EQ(offered(obs_get_source_properties("tensimo_native"), ours),
              (Offered{{"Bench supply A", main_a.id()}, {"Bench supply B", main_b.id()}}));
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

TEST(FollowableSources, OfferedByNameWhateverTheirIds) {
    // Made in an order their ids do not share (ids are random): five names give
    // one chance in 120 that the ids happen to sort the same way.
    const char* names[] = {"delta", "Bravo", "echo", "alpha", "Charlie"};
    std::vector<std::unique_ptr<TestSource>> made;
    std::vector<const TestSource*> ours;
    for (const char* name : names) {
        made.push_back(std::make_unique<TestSource>(name));
        ours.push_back(made.back().get());
    }
    std::vector<std::string> captions;
    for (const auto& [caption, value] : offered(obs_get_source_properties("tensimo_native"), ours))
        captions.push_back(caption);
    EXPECT_EQ(captions, (std::vector<std::string>{"alpha", "Bravo", "Charlie", "delta", "echo"}));
}

struct FollowEntry {
    std::string caption;
    std::string value;
    bool disabled = false;
};

std::vector<FollowEntry> follow_entries(obs_properties_t* props) {
    obs_property_t* list = obs_properties_get(props, "follow_source");
    std::vector<FollowEntry> entries;
    for (size_t i = 0; i < obs_property_list_item_count(list); ++i)
        entries.push_back({obs_property_list_item_name(list, i), obs_property_list_item_string(list, i),
                           obs_property_list_item_disabled(list, i)});
    return entries;
}

// The host's list picks, and writes, its first item when the stored choice is not in
// the list; so a follower whose main source is gone keeps it as a greyed-out entry,
// in the sheet's language and after a switch of language in the open sheet.
TEST(FollowableSources, ChoiceOfASourceGoneStaysAsAnUnavailableEntry) {
    auto main = std::make_unique<TestSource>("Main gone");
    ASSERT_NE(main->source, nullptr);
    const std::string gone_id = main->id();
    obs_data_t* settings = obs_data_create();
    obs_data_set_string(settings, "follow_source", gone_id.c_str());
    obs_data_set_string(settings, "language", "en");
    obs_source_t* follower = obs_source_create_private("tensimo_native", "Keeps its link", settings);
    obs_data_release(settings);
    ASSERT_NE(follower, nullptr);

    const auto entry_for = [&](const std::vector<FollowEntry>& entries) {
        std::vector<FollowEntry> found;
        for (const FollowEntry& entry : entries)
            if (entry.value == gone_id)
                found.push_back(entry);
        return found;
    };
    obs_properties_t* props = obs_source_properties(follower);
    std::vector<FollowEntry> live = entry_for(follow_entries(props));
    ASSERT_EQ(live.size(), 1u);
    EXPECT_EQ(live[0].caption, "Main gone");
    EXPECT_FALSE(live[0].disabled);
    obs_properties_destroy(props);

    obs_source_remove(main->source);
    main.reset();
    props = obs_source_properties(follower);
    std::vector<FollowEntry> kept = entry_for(follow_entries(props));
    ASSERT_EQ(kept.size(), 1u) << "the choice is in the list once";
    EXPECT_EQ(kept[0].caption, "Measurement source unavailable — link kept");
    EXPECT_TRUE(kept[0].disabled);

    obs_data_t* french = obs_data_create();
    obs_data_set_string(french, "language", "fr");
    obs_property_modified(obs_properties_get(props, "language"), french);
    obs_data_release(french);
    kept = entry_for(follow_entries(props));
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].caption, "Source de mesures indisponible — lien conservé");
    EXPECT_TRUE(kept[0].disabled);
    obs_properties_destroy(props);

    // No choice, no such entry.
    obs_properties_t* own = obs_get_source_properties("tensimo_native");
    for (const FollowEntry& entry : follow_entries(own))
        EXPECT_FALSE(entry.disabled) << entry.caption;
    obs_properties_destroy(own);
    obs_source_release(follower);
}

}  // namespace
}  // namespace tensimo
