/*
 * Checks the translation table both as raw JSON, read through obs_data, and through the lookups
 * resolve_language and translate. The raw checks hold the embedded document against every_message
 * in both directions; the lookup checks cover locale choice, setting values and fallbacks. The
 * loaded table and host locale are state shared by the whole program, so a test that loads others
 * has to bring pl-PL back before it ends. The tests of setting values and fallbacks load nothing
 * themselves and count on that.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <obs-data.h>

#include "i18n/translate.hpp"
#include "i18n/translation_document.hpp"
#include "types/messages.hpp"

namespace tensimo {
namespace {

// Reloads the embedded table for one host locale and restores pl-PL afterwards,
// which is what the rest of the test program runs with.
class WithLocale {
public:
    explicit WithLocale(const char* locale) { load_translations(locale); }
    // Restores pl-PL whatever was loaded before, so nested instances would not return to the outer
    // locale.
    ~WithLocale() { load_translations("pl-PL"); }
};

// Names come back in the host's name order, not in the order of the JSON text. A language the
// document lacks gives an empty list.
std::vector<std::string> keys_of(obs_data_t* document, const char* code) {
    std::vector<std::string> keys;
    obs_data_t* texts = obs_data_get_obj(document, code);
    if (!texts)
        return keys;
    // obs_data_item_next releases the item it leaves, so a loop run to its end has nothing to
    // release; leaving early would leak one.
    for (obs_data_item_t* item = obs_data_first(texts); item; obs_data_item_next(&item))
        keys.push_back(obs_data_item_get_name(item));
    obs_data_release(texts);
    return keys;
}

TEST(TranslationTable, EveryLanguageHoldsTheSameKeysInTheSameOrder) {
    obs_data_t* document = obs_data_create_from_json(std::string(translation_document()).c_str());
    ASSERT_NE(document, nullptr);
    const std::vector<std::string> polish = keys_of(document, "pl");
    // Together with the two-way membership check in the next test, equal counts mean every_message
    // holds no duplicate.
    EXPECT_EQ(polish.size(), std::size(every_message));
    for (const char* code : language_codes)
        EXPECT_EQ(keys_of(document, code), polish) << code;

    obs_data_t* pl = obs_data_get_obj(document, "pl");
    // Polish texts serve as the keys, so each Polish entry must map to itself.
    for (const std::string& key : polish)
        EXPECT_EQ(obs_data_get_string(pl, key.c_str()), key);
    obs_data_release(pl);
    obs_data_release(document);
}

// The module's own list of what it can show or log: each text has its own entry in
// every language (no fallback to English or to the Polish key), and the table holds
// no entry that the list lacks.
TEST(TranslationTable, EveryMessageOfTheModuleHasItsOwnTextInEveryLanguage) {
    obs_data_t* document = obs_data_create_from_json(std::string(translation_document()).c_str());
    ASSERT_NE(document, nullptr);
    for (const char* code : language_codes) {
        obs_data_t* texts = obs_data_get_obj(document, code);
        ASSERT_NE(texts, nullptr) << code;
        for (const std::string_view message : every_message) {
            const std::string key(message);
            // A missing member also reads as "", so presence is checked apart from emptiness.
            EXPECT_TRUE(obs_data_has_user_value(texts, key.c_str())) << code << " lacks \"" << key << '"';
            EXPECT_STRNE(obs_data_get_string(texts, key.c_str()), "") << code << " / " << key;
        }
        obs_data_release(texts);
    }
    const std::vector<std::string> keys = keys_of(document, "pl");
    // Polish alone is enough here, since the previous test holds the other languages to the same
    // keys.
    for (const std::string& key : keys)
        EXPECT_NE(std::find(std::begin(every_message), std::end(every_message), key), std::end(every_message))
            << "a table entry no code raises: " << key;
    obs_data_release(document);
}

TEST(TranslationTable, LanguageOfTheHostLocale) {
    struct Case {
        const char* locale;
        const char* language;
    };
    for (const Case& c : {Case{"pl-PL", "pl"}, Case{"de-DE", "en"}, Case{"", "en"}, Case{"uk-UA", "uk"},
                          Case{"FR", "fr"}, Case{"pt-BR", "en"}, Case{"vi-VN", "vi"}, Case{"es-ES", "es"}}) {
        WithLocale host(c.locale);
        EXPECT_EQ(resolve_language("auto"), c.language) << c.locale;
        EXPECT_EQ(resolve_language(""), c.language) << c.locale;
    }
}

TEST(TranslationTable, LanguageOfASettingValue) {
    struct Case {
        const char* value;
        const char* language;
    };
    // Case and anything after the hyphen are ignored, so "UA-x" becomes "ua", which is taken as
    // "uk". "auto" gives "pl" only because pl-PL is loaded.
    for (const Case& c : {Case{"ua", "uk"}, Case{"UA-x", "uk"}, Case{"EN", "en"}, Case{"e", "en"},
                          Case{"pl", "pl"}, Case{"fr-CA", "fr"}, Case{"zz", "en"}, Case{"auto", "pl"}})
        EXPECT_EQ(resolve_language(c.value), c.language) << c.value;
}

TEST(TranslationTable, LookupAndFallbacks) {
    struct Case {
        const char* language;
        const char* text;
        const char* expected;
    };
    const std::string preset_list =
        "1: 1 V / 1 A · 2: 3 V / 1 A · 3: 5 V / 2 A · 4: 12 V / 3 A · 5: 19 V / 5 A · 6: 20 V / 5 A.";
    const std::string preset_info =
        preset_list + "\nSzybkie nastawy działają przy wyjściu OFF. START/STOP pozostaje osobnym skrótem.";
    const std::string preset_info_en =
        preset_list + "\nQuick presets work while the output is OFF. START/STOP remains a separate hotkey.";
    // Texts are matched line by line: in "Połączono\nPołączono z Tensimo\nx" two lines are
    // translated and "x", having no key, stays.
    for (const Case& c : {
             Case{"pl", "Błąd COM", "Błąd COM"},
             Case{"en", "Błąd COM", "COM error"},
             Case{"de", "Błąd COM", "COM error"},
             Case{"en", "Tekst bez klucza", "Tekst bez klucza"},
             Case{"fr", "Tekst bez klucza", "Tekst bez klucza"},
             Case{"en", " · WYJŚCIE ON", " · OUTPUT ON"},
             Case{"en", "WYJŚCIE ON", "OUTPUT ON"},
             Case{"en", "Kolor — Prąd A", "Color — Current A"},
             Case{"en", "Kolor — Prąd", "Kolor — Prąd"},
             Case{"en", preset_info.c_str(), preset_info_en.c_str()},
             Case{"en", "Połączono\n", "Connected\n"},
             Case{"en", "Połączono\nPołączono z Tensimo\nx", "Connected\nConnected to Tensimo\nx"},
         })
        EXPECT_EQ(translate(c.language, c.text), c.expected) << c.language << " / " << c.text;
    EXPECT_NE(translate("fr", "Błąd COM"), "Błąd COM");
    EXPECT_NE(translate("fr", "Błąd COM"), "COM error");
}

TEST(TranslationTable, UnparsableTableLeavesEveryTextUnchanged) {
    load_translations_from("{ not json", "pl-PL");
    EXPECT_EQ(resolve_language("auto"), "en");
    EXPECT_EQ(resolve_language("pl"), "en");
    EXPECT_EQ(translate("en", "Błąd COM"), "Błąd COM");
    // The fr-FR host falls back to "en" although this table has no English, so translate returns
    // its input.
    load_translations_from(R"({"pl":{"Błąd COM":"Błąd COM"},"xx":{"a":"b"}})", "fr-FR");
    EXPECT_EQ(resolve_language("auto"), "en");
    EXPECT_EQ(resolve_language("pl"), "pl");
    EXPECT_EQ(translate("en", "Błąd COM"), "Błąd COM");
    // The checks above are EXPECTs, so this reload runs even after one fails.
    load_translations("pl-PL");
}

}  // namespace
}  // namespace tensimo
