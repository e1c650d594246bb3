// A source's life in the host beside others: a follower drawing what it follows,
// hide and show, and save and load through the host's JSON (obs_save_source /
// obs_load_source, which install the defaults again on the saved live object).
#include <gtest/gtest.h>

#include <string>

#include "host.hpp"
#include "simulated_line.hpp"
#include "wait_until.hpp"

namespace tensimo::host {
namespace {

std::string text_setting(obs_source_t* source, const char* name) {
    obs_data_t* settings = obs_source_get_settings(source);
    const std::string value = obs_data_get_string(settings, name);
    obs_data_release(settings);
    return value;
}

// The value of the main source's entry in the follower list of another's sheet.
std::string follow_id(obs_source_t* main, obs_source_t* asking) {
    obs_properties_t* sheet = obs_source_properties(asking);
    obs_property_t* list = obs_properties_get(sheet, "follow_source");
    std::string id;
    for (std::size_t i = 0; list && i < obs_property_list_item_count(list); ++i)
        if (std::string(obs_property_list_item_name(list, i)) == obs_source_get_name(main))
            id = obs_property_list_item_string(list, i);
    obs_properties_destroy(sheet);
    return id;
}

TEST(Lifecycle, FollowerDrawsWhatItFollowsAndHideShowRedraws) {
    REQUIRE_LINE(line, "KA3005P");
    obs_source_t* main =
        create_source("life main", R"({"enabled":true,"model":"KA3005P","com":")" + line->com +
                                       R"(","layout":"tiles","animated_waves":false})");
    obs_source_t* follower =
        create_source("life follower", R"({"enabled":true,"layout":"tiles","animated_waves":false})");
    const std::string id = follow_id(main, follower);
    ASSERT_FALSE(id.empty()) << "the main source is not offered to follow";
    obs_data_t* follow = obs_data_create();
    obs_data_set_string(follow, "follow_source", id.c_str());
    obs_source_update(follower, follow);
    obs_data_release(follow);

    // The follower's frame shows the main source's values: a change on the supply reaches both.
    Frame main_frame, follower_frame;
    ASSERT_TRUE(test::wait_until([&] { return !(main_frame = source_frame(main)).empty(); }));
    ASSERT_TRUE(test::wait_until([&] { return !(follower_frame = source_frame(follower)).empty(); }));
    EXPECT_EQ(line->command("set load 5").substr(0, 2), "OK");
    EXPECT_FALSE(next_different_frame(follower, follower_frame).empty());
    keep_frame(source_frame(follower), "follower");

    // Hidden, then shown: the source draws again at once.
    set_visible(main, false);
    set_visible(main, true);
    EXPECT_TRUE(test::wait_until([&] { return !source_frame(main).empty(); })) << "no frame after show";
    EXPECT_EQ(line->command("set load 8").substr(0, 2), "OK");
    remove_source(follower);
    remove_source(main);
}

TEST(Lifecycle, SaveAndLoadKeepSettingsAndFonts) {
    obs_source_t* source = create_source(
        "life saved",
        R"({"seconds":120,"skin":"Classic","font_a":{"face":"DejaVu Sans","size":50,"flags":0}})");
    ASSERT_NE(source, nullptr);
    obs_data_t* saved = obs_save_source(source);
    remove_source(source);
    obs_source_t* loaded = obs_load_source(saved);
    ASSERT_NE(loaded, nullptr);
    obs_data_t* settings = obs_source_get_settings(loaded);
    EXPECT_EQ(obs_data_get_int(settings, "seconds"), 120);
    EXPECT_STREQ(obs_data_get_string(settings, "skin"), "Classic");
    // New objects take the memory of any the settings lost (they would read as {}).
    obs_data_t* others[8];
    for (obs_data_t*& other : others)
        other = obs_data_create();
    for (const char* font : {"font_v", "font_w"}) {
        obs_data_t* object = obs_data_get_obj(settings, font);
        EXPECT_STREQ(obs_data_get_string(object, "face"), "Segoe UI") << font;
        EXPECT_EQ(obs_data_get_int(object, "size"), 40) << font;
        obs_data_release(object);
    }
    obs_data_t* own = obs_data_get_obj(settings, "font_a");
    EXPECT_STREQ(obs_data_get_string(own, "face"), "DejaVu Sans");
    obs_data_release(own);
    for (obs_data_t* other : others)
        obs_data_release(other);
    EXPECT_EQ(text_setting(loaded, "layout"), "combined");
    obs_data_release(settings);
    obs_data_release(saved);
    obs_source_remove(loaded);
    obs_source_release(loaded);
}

}  // namespace
}  // namespace tensimo::host
