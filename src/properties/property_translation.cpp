/*
 * Records the untranslated texts and list items of a finished sheet so that they can be shown in
 * one language after another. record_and_translate takes the snapshot, attaches it to the sheet
 * and translates from it, and language_changed fetches it again when the setting changes. Working
 * from the records rather than the displayed text means a translation is never translated again.
 * Lists are emptied and refilled, so their values and disabled marks are recorded along with the
 * captions.
 */
#include "properties/property_translation.hpp"

#include "i18n/translate.hpp"
#include "properties/tooltip_lines.hpp"
#include "properties/boolean_lists.hpp"
#include "properties/followable_sources.hpp"

namespace tensimo {
namespace {

std::string text_or_empty(const char* text) { return text ? text : ""; }

ListFormat list_format(obs_property_t* property) {
    const int format = obs_property_list_format(property);
    switch (format) {
        case OBS_COMBO_FORMAT_INT:
            return ListFormat::integer;
        case OBS_COMBO_FORMAT_FLOAT:
            return ListFormat::floating;
        case OBS_COMBO_FORMAT_STRING:
            return ListFormat::text;
        default:
            // The boolean format has no case of its own because it depends on the running host, so
            // boolean_list_calls decides.
            return boolean_list_calls(format) ? ListFormat::boolean : ListFormat::none;
    }
}

ListValue item_value(obs_property_t* property, ListFormat format, std::size_t index) {
    switch (format) {
        case ListFormat::integer:
            return obs_property_list_item_int(property, index);
        case ListFormat::floating:
            return obs_property_list_item_float(property, index);
        case ListFormat::boolean:
            // The pointer is not null here, since list_format gives boolean only after the same
            // lookup succeeded.
            return boolean_list_calls(obs_property_list_format(property))->item(property, index);
        default:
            return text_or_empty(obs_property_list_item_string(property, index));
    }
}

void add_item(obs_property_t* property, const ListItemRecord& item, const std::string& caption) {
    const ListValue& value = item.value;
    const char* name = caption.c_str();
    // The type held by the variant picks the OBS call, which has to match the list's format. A
    // bool is what remains for the last branch.
    if (const auto* number = std::get_if<long long>(&value))
        obs_property_list_add_int(property, name, *number);
    else if (const auto* real = std::get_if<double>(&value))
        obs_property_list_add_float(property, name, *real);
    else if (const auto* text = std::get_if<std::string>(&value))
        obs_property_list_add_string(property, name, text->c_str());
    else if (const auto* calls = boolean_list_calls(obs_property_list_format(property)))
        calls->add(property, name, std::get<bool>(value));
    // The new item is the last one, so after adding a third its index is 3 - 1 = 2. Clearing the
    // list dropped the mark, hence setting it again.
    if (item.disabled)
        obs_property_list_item_disable(property, obs_property_list_item_count(property) - 1, true);
}

PropertyRecord record_property(obs_property_t* property) {
    PropertyRecord record;
    record.property = property;
    record.name = text_or_empty(obs_property_name(property));
    record.description = text_or_empty(obs_property_description(property));
    record.long_description = text_or_empty(obs_property_long_description(property));
    if (obs_property_get_type(property) != OBS_PROPERTY_LIST)
        return record;
    record.format = list_format(property);
    if (record.format == ListFormat::none)
        return record;  // a format we cannot re-add is left exactly as built
    const std::size_t count = obs_property_list_item_count(property);
    for (std::size_t i = 0; i < count; ++i)
        record.items.push_back({text_or_empty(obs_property_list_item_name(property, i)),
                                item_value(property, record.format, i),
                                obs_property_list_item_disabled(property, i)});
    return record;
}

// Source names and the languages' own names read the same in every language; the
// first item of both lists, and the entry that stands for a source gone, are ours.
bool keeps_caption(const std::string& name, std::size_t index, const std::string& caption) {
    if (index == 0)
        return false;
    if (name == "follow_source")
        return caption != unavailable_source_caption;
    // Other lists, such as "model", give false here and have their captions passed to translate.
    return name == "language";
}

void destroy_records(void* records) { delete static_cast<PropertyRecords*>(records); }

}  // namespace

void record_and_translate(obs_properties_t* props, const std::string& language) {
    auto* records = new PropertyRecords;
    for (obs_property_t* property = obs_properties_first(props); property; obs_property_next(&property))
        records->push_back(record_property(property));
    // The sheet owns the records from here on and frees them through destroy_records when it is
    // destroyed. The pointer stays usable below because the sheet is still alive.
    obs_properties_set_param(props, records, destroy_records);
    translate_sheet(*records, language);
}

void translate_sheet(const PropertyRecords& records, const std::string& language) {
    for (const PropertyRecord& record : records) {
        obs_property_set_description(record.property, translate(language, record.description).c_str());
        if (!record.long_description.empty())
            obs_property_set_long_description(
                record.property, tooltip_lines(translate(language, record.long_description)).c_str());
        // No items were recorded for this format, so clearing such a list would lose its entries.
        if (record.format == ListFormat::none)
            continue;
        obs_property_list_clear(record.property);
        for (std::size_t i = 0; i < record.items.size(); ++i) {
            const ListItemRecord& item = record.items[i];
            add_item(record.property, item,
                     keeps_caption(record.name, i, item.caption) ? item.caption
                                                                 : translate(language, item.caption));
        }
    }
}

// Reads the newly chosen language from the settings and translates again from the attached
// records. Without records or settings the texts stay as they are.
bool language_changed(obs_properties_t* props, obs_property_t*, obs_data_t* settings) {
    const auto* records = static_cast<const PropertyRecords*>(obs_properties_get_param(props));
    if (records && settings)
        translate_sheet(*records, resolve_language(text_or_empty(obs_data_get_string(settings, "language"))));
    // True makes OBS refresh the sheet, which brings the new texts into view.
    return true;
}

}  // namespace tensimo
