// The property sheet as the host builds it: its lists (the models, the COM ports
// the runner registered, the sources one can follow), its visibility rules after a
// change of mode, and the read-IP button of a KWR102 on its serial line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host.hpp"
#include "simulated_line.hpp"
#include "wait_until.hpp"

namespace tensimo::host {
namespace {

// A property the sheet lacks gives an empty vector, so a later has() check fails by name and no
// null list is read.
std::vector<std::string> list_values(obs_properties_t* sheet, const char* name) {
    std::vector<std::string> values;
    obs_property_t* list = obs_properties_get(sheet, name);
    if (!list)
        return values;
    for (std::size_t i = 0; i < obs_property_list_item_count(list); ++i)
        values.emplace_back(obs_property_list_item_string(list, i));
    return values;
}

// A list item pairs the text the user sees with the string that is stored. These are the shown
// texts, which is how a source can be looked up in "follow_source" by its own name.
std::vector<std::string> list_names(obs_properties_t* sheet, const char* name) {
    std::vector<std::string> names;
    obs_property_t* list = obs_properties_get(sheet, name);
    for (std::size_t i = 0; list && i < obs_property_list_item_count(list); ++i)
        names.emplace_back(obs_property_list_item_name(list, i));
    return names;
}

bool has(const std::vector<std::string>& values, const std::string& value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

// False covers both a hidden property and one missing from the sheet, so an EXPECT_FALSE on its
// own does not prove that the property exists.
bool visible(obs_properties_t* sheet, const char* name) {
    obs_property_t* property = obs_properties_get(sheet, name);
    return property && obs_property_visible(property);
}

TEST(Sheet, ListsModelsPortsAndFollowableSources) {
    obs_source_t* main = create_source("sheet main", R"({"enabled":false})");
    obs_source_t* other = create_source("sheet other", R"({"enabled":false})");
    obs_properties_t* sheet = obs_source_properties(main);
    ASSERT_NE(sheet, nullptr);

    const std::vector<std::string> models = list_values(sheet, "model");
    for (const char* model :
         {"KA3005P", "KA3005PS", "KA3010P", "KA3010PS", "KWR102", "RD6006", "RD6012P", "RD6030"})
        EXPECT_TRUE(has(models, model)) << model;
    const std::vector<std::string> ports = list_values(sheet, "com");
    // A line that simulated_line() does not return is passed over, so this holds on a run with
    // just some of the simulators.
    for (const char* line : {"KA3005P", "KA3010PS", "KWR102", "RD6006", "RD6012P", "CONTROL"}) {
        if (const auto simulated = test::simulated_line(line)) {
            EXPECT_TRUE(has(ports, simulated->com)) << simulated->com << " is registered but not listed";
        }
    }
    EXPECT_TRUE(has(list_names(sheet, "follow_source"), "sheet other"));
    // The check above has shown that the list is there and filled, so this absence means the
    // source itself was left out.
    EXPECT_FALSE(has(list_names(sheet, "follow_source"), "sheet main")) << "a source cannot follow itself";

    // Serial direct mode, then the app's bridge: the port gives way to the inherit switch.
    EXPECT_TRUE(visible(sheet, "com"));
    EXPECT_FALSE(visible(sheet, "inherit"));
    obs_data_t* bridge = obs_data_create_from_json(R"({"mode":"bridge"})");
    // The new settings go to the sheet, not to the source: what is tested is how the sheet reacts
    // to them.
    obs_properties_apply_settings(sheet, bridge);
    EXPECT_FALSE(visible(sheet, "com"));
    EXPECT_FALSE(visible(sheet, "model"));
    EXPECT_TRUE(visible(sheet, "inherit"));
    // The mode is direct again, so this time it is the udp transport that hides the COM port and
    // brings up the address fields.
    obs_data_t* lan = obs_data_create_from_json(R"({"mode":"direct","model":"KWR102","transport":"udp"})");
    obs_properties_apply_settings(sheet, lan);
    EXPECT_FALSE(visible(sheet, "com"));
    EXPECT_TRUE(visible(sheet, "ip"));
    EXPECT_TRUE(visible(sheet, "port"));
    obs_data_release(lan);
    obs_data_release(bridge);
    obs_properties_destroy(sheet);
    remove_source(other);
    remove_source(main);
}

TEST(Sheet, ReadIpButtonTakesTheKwr102sAddressOverItsSerialLine) {
    REQUIRE_LINE(line, "KWR102");
    obs_source_t* source =
        create_source("sheet read ip", R"({"enabled":true,"model":"KWR102","transport":"serial","com":")" +
                                           line->com + R"(","ip":"192.168.1.100","port":1})");
    ASSERT_NE(source, nullptr);
    obs_properties_t* sheet = obs_source_properties(source);
    obs_property_t* button = obs_properties_get(sheet, "read_ip");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(obs_property_visible(button));
    obs_property_button_clicked(button, source);
    std::string ip;
    long long port = 0;
    // The settings are polled because the address may arrive after the click has returned.
    EXPECT_TRUE(test::wait_until([&] {
        obs_data_t* settings = obs_source_get_settings(source);
        // The string belongs to the settings object, so it is copied before the reference taken
        // for this pass is released.
        ip = obs_data_get_string(settings, "ip");
        // Read in the same pass as the address, so the value checked below is the one that stood
        // beside the new address.
        port = obs_data_get_int(settings, "port");
        obs_data_release(settings);
        return ip == "192.168.1.77";
    })) << "ip is "
        << ip;
    EXPECT_EQ(port, 18190);
    obs_properties_destroy(sheet);
    remove_source(source);
}

}  // namespace
}  // namespace tensimo::host
