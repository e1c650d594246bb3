// What the translation, device and settings code relies on of the host's JSON reading and
// writing. Here it runs against libobs; the Windows test program builds the same
// file against its stand-in of these functions, so both are held to one account.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <obs-data.h>

#include "devices/app/bridge_control.hpp"

namespace tensimo {
namespace {

std::vector<std::string> names_of(obs_data_t* data) {
    std::vector<std::string> names;
    for (obs_data_item_t* item = obs_data_first(data); item; obs_data_item_next(&item))
        names.push_back(obs_data_item_get_name(item));
    return names;
}

obs_data_type type_of(obs_data_t* data, const char* name) {
    obs_data_item_t* item = obs_data_item_byname(data, name);
    const obs_data_type type = item ? obs_data_item_gettype(item) : OBS_DATA_NULL;
    obs_data_item_release(&item);
    return type;
}

TEST(HostJson, MembersInNameOrderWithTypesAndFallBacks) {
    obs_data_t* data = obs_data_create_from_json(
        R"({"i":7,"Z":0,"r":2.75,"s":"a\u0142\"\n\ud83d\ude00","t":true,"n":null,"o":{"k":"v"},"l":[1,{"x":2}]})");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(names_of(data), (std::vector<std::string>{"Z", "i", "l", "o", "r", "s", "t"}));
    EXPECT_EQ(type_of(data, "i"), OBS_DATA_NUMBER);
    EXPECT_EQ(type_of(data, "r"), OBS_DATA_NUMBER);
    EXPECT_EQ(type_of(data, "s"), OBS_DATA_STRING);
    EXPECT_EQ(type_of(data, "t"), OBS_DATA_BOOLEAN);
    EXPECT_EQ(type_of(data, "n"), OBS_DATA_NULL);
    EXPECT_EQ(type_of(data, "o"), OBS_DATA_OBJECT);
    EXPECT_EQ(type_of(data, "l"), OBS_DATA_ARRAY);
    EXPECT_EQ(obs_data_get_int(data, "i"), 7);
    EXPECT_EQ(obs_data_get_double(data, "i"), 7.0);
    EXPECT_EQ(obs_data_get_double(data, "r"), 2.75);
    EXPECT_EQ(obs_data_get_int(data, "r"), 2);
    EXPECT_EQ(std::string(obs_data_get_string(data, "s")), "a\xC5\x82\"\n\xF0\x9F\x98\x80");
    EXPECT_TRUE(obs_data_get_bool(data, "t"));
    // A member of another type, or none, reads as the type's zero.
    EXPECT_EQ(std::string(obs_data_get_string(data, "i")), "");
    EXPECT_EQ(std::string(obs_data_get_string(data, "missing")), "");
    EXPECT_FALSE(obs_data_get_bool(data, "s"));
    EXPECT_EQ(obs_data_get_int(data, "s"), 0);
    EXPECT_EQ(obs_data_get_obj(data, "s"), nullptr);
    obs_data_t* inner = obs_data_get_obj(data, "o");
    ASSERT_NE(inner, nullptr);
    obs_data_release(data);  // the inner object outlives its parent while referenced
    EXPECT_EQ(std::string(obs_data_get_string(inner, "k")), "v");
    obs_data_release(inner);
}

TEST(HostJson, OnlyWholeObjectsAndArraysAreRead) {
    for (const char* bad : {"", " ", "\"text\"", "1", "true", "{", "{\"a\":}", "{\"a\":1,}", "{\"a\":1} x",
                            "{\"a\":1,\"a\":2}", "{\"a\":\"\\u0000\"}", "{\"a\":99999999999999999999}",
                            "{\"a\":01}", "{\"a\":\"\x01\"}", "{'a':1}", "{\"a\":tru}"}) {
        obs_data_t* data = obs_data_create_from_json(bad);
        EXPECT_EQ(data, nullptr) << bad;
        obs_data_release(data);
    }
    // An array at the top reads as an object with no members.
    obs_data_t* array = obs_data_create_from_json(" [1, 2] ");
    ASSERT_NE(array, nullptr);
    EXPECT_TRUE(names_of(array).empty());
    obs_data_release(array);
}

// As the settings reader and the preview tool use them: defaults under the
// user's values, and the objects of an array.
TEST(HostJson, DefaultsUnderUserValuesAndArraysOfObjects) {
    obs_data_t* data = obs_data_create_from_json(R"({"n":5,"l":[{"t":-2.5},7,"x",{"t":1}]})");
    ASSERT_NE(data, nullptr);
    obs_data_set_default_int(data, "n", 9);
    obs_data_set_default_int(data, "d", 3);
    obs_data_set_default_bool(data, "b", true);
    obs_data_set_default_string(data, "s", "x");
    obs_data_t* font = obs_data_create();
    obs_data_set_int(font, "size", 40);
    obs_data_set_default_obj(data, "f", font);
    obs_data_release(font);
    EXPECT_EQ(obs_data_get_int(data, "n"), 5);
    EXPECT_EQ(obs_data_get_int(data, "d"), 3);
    EXPECT_TRUE(obs_data_get_bool(data, "b"));
    EXPECT_EQ(std::string(obs_data_get_string(data, "s")), "x");
    EXPECT_TRUE(obs_data_has_user_value(data, "n"));
    EXPECT_FALSE(obs_data_has_user_value(data, "d"));
    obs_data_t* default_font = obs_data_get_obj(data, "f");
    ASSERT_NE(default_font, nullptr);
    EXPECT_EQ(obs_data_get_int(default_font, "size"), 40);
    obs_data_release(default_font);

    obs_data_array_t* list = obs_data_get_array(data, "l");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(obs_data_array_count(list), 2u);  // what is not an object is dropped
    obs_data_t* first = obs_data_array_item(list, 0);
    obs_data_t* second = obs_data_array_item(list, 1);
    EXPECT_EQ(obs_data_get_double(first, "t"), -2.5);
    EXPECT_EQ(obs_data_get_int(second, "t"), 1);
    EXPECT_EQ(obs_data_array_item(list, 2), nullptr);
    obs_data_release(data);  // the array and its objects outlive their parent while referenced
    obs_data_array_release(list);
    EXPECT_EQ(obs_data_get_double(first, "t"), -2.5);
    obs_data_release(first);
    obs_data_release(second);
}

TEST(HostJson, WrittenCompactInNameOrder) {
    obs_data_t* data = obs_data_create();
    obs_data_set_int(data, "n", 1);
    obs_data_set_string(data, "s", "x");
    obs_data_set_bool(data, "b", false);
    obs_data_set_int(data, "n", -2);
    obs_data_set_string(data, "s", "\"\\\n\t/\xC5\x82\x01");
    EXPECT_EQ(std::string(obs_data_get_json(data)),
              "{\"b\":false,\"n\":-2,\"s\":\"\\\"\\\\\\n\\t/\xC5\x82\\u0001\"}");
    obs_data_release(data);

    EXPECT_EQ(bridge_control_request("id-1", 1700000000123, "session", true, -1),
              "{\"action\":\"setOutput\",\"desiredOn\":false,\"expectedOn\":true,\"protocol\":1,"
              "\"requestId\":\"id-1\",\"requestedAt\":1700000000123,\"session\":\"session\"}\n");
}

}  // namespace
}  // namespace tensimo
