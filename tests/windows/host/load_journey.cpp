// The module as the host loads it: its log line, its source type under its name,
// and every default as the Linux build has it (the runner passes the table the
// Linux journeys check, as JSON).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "host.hpp"

namespace tensimo::host {
namespace {

// Every item of `expected` is in `actual` with the same value, objects compared
// item by item; and `actual` has no item `expected` lacks.
void expect_same_items(obs_data_t* expected, obs_data_t* actual, const std::string& where) {
    std::size_t expected_items = 0;
    for (obs_data_item_t* item = obs_data_first(expected); item; obs_data_item_next(&item)) {
        ++expected_items;
        const std::string name = obs_data_item_get_name(item);
        obs_data_item_t* other = obs_data_item_byname(actual, name.c_str());
        if (!other) {
            ADD_FAILURE() << where << name << " is missing";
            continue;
        }
        switch (obs_data_item_gettype(item)) {
            case OBS_DATA_BOOLEAN:
                EXPECT_EQ(obs_data_item_get_bool(other), obs_data_item_get_bool(item)) << where << name;
                break;
            case OBS_DATA_STRING:
                EXPECT_STREQ(obs_data_item_get_string(other), obs_data_item_get_string(item))
                    << where << name;
                break;
            case OBS_DATA_NUMBER:
                EXPECT_EQ(obs_data_item_get_int(other), obs_data_item_get_int(item)) << where << name;
                break;
            case OBS_DATA_OBJECT: {
                obs_data_t* want = obs_data_item_get_obj(item);
                obs_data_t* have = obs_data_item_get_obj(other);
                if (have)
                    expect_same_items(want, have, where + name + ".");
                else
                    ADD_FAILURE() << where << name << " is not an object";
                obs_data_release(want);
                obs_data_release(have);
                break;
            }
            default:
                ADD_FAILURE() << where << name << " has a type the table does not use";
        }
        obs_data_item_release(&other);
    }
    std::size_t actual_items = 0;
    for (obs_data_item_t* item = obs_data_first(actual); item; obs_data_item_next(&item))
        ++actual_items;
    EXPECT_EQ(actual_items, expected_items) << where << "has items the Linux build's defaults lack";
}

TEST(Load, LogsItsLineAndOffersItsSourceType) {
    EXPECT_TRUE(logged("[tensimo] Native plugin " TENSIMO_VERSION " loaded"));
    const char* name = obs_source_get_display_name(source_kind);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "Tensimo \xE2\x80\x94 KORAD / RIDEN");
    bool listed = false;
    const char* id = nullptr;
    for (std::size_t i = 0; obs_enum_input_types(i, &id); ++i)
        listed = listed || std::string(id) == source_kind;
    EXPECT_TRUE(listed);
}

TEST(Load, DefaultsAreTheLinuxBuilds) {
    const char* table = std::getenv("TENSIMO_HOST_EXPECTED_DEFAULTS");
    ASSERT_NE(table, nullptr) << "the runner passes the Linux defaults";
    obs_data_t* expected = obs_data_create_from_json_file(table);
    ASSERT_NE(expected, nullptr) << table;
    obs_data_t* defaults = obs_get_source_defaults(source_kind);
    ASSERT_NE(defaults, nullptr);
    expect_same_items(expected, defaults, "");
    obs_data_release(defaults);
    obs_data_release(expected);
}

}  // namespace
}  // namespace tensimo::host
