#pragma once

#include <string>
#include <variant>
#include <vector>

#include <obs.h>

namespace tensimo {

enum class ListFormat { none, integer, floating, text, boolean };

using ListValue = std::variant<long long, double, std::string, bool>;

struct ListItemRecord {
    std::string caption;
    ListValue value;
    bool disabled = false;
};

// One property with its texts as built (Polish), so that every translation starts
// again from the originals and switching languages never compounds.
struct PropertyRecord {
    obs_property_t* property = nullptr;
    std::string name;
    std::string description;
    std::string long_description;
    ListFormat format = ListFormat::none;
    std::vector<ListItemRecord> items;
};

using PropertyRecords = std::vector<PropertyRecord>;

// Records every property of the finished sheet, attaches the records to it (they
// live and die with the properties object) and translates it.
void record_and_translate(obs_properties_t* props, const std::string& language);

// Rewrites the sheet's captions, long descriptions and list captions in the language.
void translate_sheet(const PropertyRecords& records, const std::string& language);

// Modified callback of "language": re-translates the open sheet into the chosen language.
bool language_changed(obs_properties_t* props, obs_property_t* property, obs_data_t* settings);

}  // namespace tensimo
