#include "i18n/translate.hpp"

#include <map>

#include <obs-data.h>

#include "i18n/translation_document.hpp"

namespace tensimo {
namespace {

using Texts = std::map<std::string, std::string, std::less<>>;

// Written only while the module loads, before any source exists; read-only afterwards.
std::map<std::string, Texts, std::less<>> table;
std::string module_language = "en";

void fill_table(std::string_view json) {
    table.clear();
    obs_data_t* document = obs_data_create_from_json(std::string(json).c_str());
    if (!document)
        return;
    for (const char* code : language_codes) {
        obs_data_t* texts = obs_data_get_obj(document, code);
        if (!texts)
            continue;
        Texts& target = table[code];
        for (obs_data_item_t* item = obs_data_first(texts); item; obs_data_item_next(&item))
            target[obs_data_item_get_name(item)] = obs_data_item_get_string(item);
        obs_data_release(texts);
    }
    obs_data_release(document);
}

const std::string* lookup(std::string_view code, std::string_view key) {
    auto language = table.find(code);
    if (language == table.end())
        return nullptr;
    auto text = language->second.find(key);
    return text == language->second.end() ? nullptr : &text->second;
}

const std::string* translated(const std::string& code, std::string_view text) {
    if (const std::string* found = lookup(code, text))
        return found;
    return lookup("en", text);
}

// A text with no entry of its own goes line by line, and from each line on the
// rest of the text may still be an entry. Texts from outside can hold tens of
// thousands of lines, so this walks them instead of recursing per line.
std::string translate_resolved(const std::string& code, std::string_view text) {
    std::string result;
    while (true) {
        if (const std::string* whole = translated(code, text)) {
            result += *whole;
            return result;
        }
        const auto line_feed = text.find('\n');
        if (line_feed == std::string_view::npos) {
            result += text;
            return result;
        }
        const std::string_view line = text.substr(0, line_feed);
        const std::string* line_text = translated(code, line);
        result += line_text ? std::string_view(*line_text) : line;
        result += '\n';
        text.remove_prefix(line_feed + 1);
    }
}

}  // namespace

void load_translations_from(std::string_view json, std::string_view host_locale) {
    fill_table(json);
    module_language = "en";
    module_language = resolve_language(host_locale);
}

void load_translations(std::string_view host_locale) {
    load_translations_from(translation_document(), host_locale);
}

std::string resolve_language(std::string_view value) {
    if (value.empty() || value == "auto")
        return module_language;
    std::string code(value.substr(0, 2));
    for (char& c : code)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (code == "ua")
        code = "uk";
    return table.contains(code) ? code : "en";
}

std::string translate(std::string_view language, std::string_view text) {
    return translate_resolved(resolve_language(language), text);
}

}  // namespace tensimo
