/*
 * Exercises the property sheet of the source type "tensimo_native" through libobs: its rows, the
 * visibility and enabled rules behind them, and the translation of its texts. Most tests open a
 * sheet with no source behind it, lay their choices over a fresh set of defaults, and fire either
 * all the modified callbacks or a single one before reading the sheet back. The reference table
 * holds the Polish texts, which a default sheet shows because the host's locale in the tests is
 * Polish. The last tests create private sources, since a sheet with a source behind it takes its
 * language and preset note from that source. Settings, sheets and sources are reference-counted or
 * owned host objects, so each test gives back what it obtained.
 */
#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <obs.h>

#include "i18n/translate.hpp"
#include "properties/boolean_lists.hpp"
#include "properties/com_ports.hpp"
#include "properties/property_sheet.hpp"
#include "properties/property_translation.hpp"
#include "properties/tooltip_lines.hpp"
#include "source/source.hpp"
#include "types/messages.hpp"

namespace tensimo {
namespace {

// Finer than the libobs property types: an integer field is told apart from a slider, an
// information line from an input, and a list by whether it can be edited and whether it stores
// integers.
enum class Kind {
    boolean,
    integer,
    slider,
    text,
    info,
    list,
    int_list,
    editable_list,
    font,
    color,
    color_alpha,
    button
};

// Maps a property to the kind named in the reference table by asking libobs for its type and,
// where one type covers several widgets, for its subtype as well.
Kind kind_of(obs_property_t* p) {
    switch (obs_property_get_type(p)) {
        case OBS_PROPERTY_BOOL:
            return Kind::boolean;
        case OBS_PROPERTY_INT:
            return obs_property_int_type(p) == OBS_NUMBER_SLIDER ? Kind::slider : Kind::integer;
        case OBS_PROPERTY_TEXT:
            return obs_property_text_type(p) == OBS_TEXT_INFO ? Kind::info : Kind::text;
        case OBS_PROPERTY_LIST:
            // Editability is tested before the value format, so an editable list is reported as
            // such whatever it stores; "com" relies on this.
            if (obs_property_list_type(p) == OBS_COMBO_TYPE_EDITABLE)
                return Kind::editable_list;
            return obs_property_list_format(p) == OBS_COMBO_FORMAT_INT ? Kind::int_list : Kind::list;
        case OBS_PROPERTY_FONT:
            return Kind::font;
        case OBS_PROPERTY_COLOR:
            return Kind::color;
        case OBS_PROPERTY_COLOR_ALPHA:
            return Kind::color_alpha;
        case OBS_PROPERTY_BUTTON:
            return Kind::button;
        default:
            // ADD_FAILURE marks the test as failed without leaving the function, which an ASSERT
            // could not do in a function that returns a value. The kind returned afterwards only
            // satisfies the signature.
            ADD_FAILURE() << "unexpected property type of " << obs_property_name(p);
            return Kind::button;
    }
}

using Items = std::vector<std::pair<std::string, std::string>>;  // caption, value

// Reads a list back in order as caption and value pairs. Any other kind of property gives an empty
// result, so callers can pass every row of a sheet without checking first.
Items items_of(obs_property_t* p) {
    Items items;
    if (obs_property_get_type(p) != OBS_PROPERTY_LIST)
        return items;
    // Integer values are turned into decimal text, so 9600 becomes "9600" and both formats compare
    // as the same pair type. The lists passed in must hold integers or strings.
    const bool integers = obs_property_list_format(p) == OBS_COMBO_FORMAT_INT;
    for (size_t i = 0; i < obs_property_list_item_count(p); ++i)
        items.emplace_back(obs_property_list_item_name(p, i),
                           integers ? std::to_string(obs_property_list_item_int(p, i))
                                    : std::string(obs_property_list_item_string(p, i)));
    return items;
}

// An unset tooltip comes back from libobs as a null pointer, and building a std::string from null
// is undefined; null therefore reads as an empty text.
std::string text(const char* value) { return value ? value : ""; }

// A tooltip as one line again: the sheet breaks long ones into rows.
std::string one_line(const char* value) {
    // Each line break becomes exactly one blank, so the result equals the original message only if
    // the sheet put every break in place of a single blank.
    std::string joined = text(value);
    std::replace(joined.begin(), joined.end(), '\n', ' ');
    return joined;
}

// Everything a user sees of the sheet, one line per property, for before/after comparisons.
std::vector<std::string> visible_texts(obs_properties_t* props) {
    // The skin row, for example, becomes "skin|Skórka||Dark Premium=DarkPremium|Classic=Classic",
    // with nothing between the two bars where a tooltip would stand. Visibility and the enabled
    // state are not part of the line, so a comparison says nothing about them.
    std::vector<std::string> lines;
    // obs_property_next moves p to the following property and leaves it null after the last one,
    // which ends the loop.
    for (obs_property_t* p = obs_properties_first(props); p; obs_property_next(&p)) {
        std::string line = text(obs_property_name(p)) + "|" + text(obs_property_description(p)) + "|" +
                           text(obs_property_long_description(p));
        for (const auto& [caption, value] : items_of(p))
            line += "|" + caption + "=" + value;
        lines.push_back(line);
    }
    return lines;
}

// One expected property. The range is compared only for integers and sliders; in other rows the
// zeros are there just to reach the later members by position.
struct Row {
    std::string name;
    Kind kind;
    std::string caption;
    int min = 0, max = 0, step = 0;
    Items items = {};
    std::string long_description = "";
};

// Written as one unbroken line, since it is compared after one_line() has undone the rows and also
// serves as the key handed to translate().
const std::string control_hint =
    "Klawisz ustaw w OBS: Ustawienia → Skróty klawiszowe → nazwa tego źródła → Zasilacz — START / STOP. "
    "Domyślnie brak przypisania. Przez Tensimo wymagane jest również zezwolenie w programie: START/STOP "
    "2.2.17+, szybkie nastawy 2.2.18+.";
const std::string decimals_hint =
    "Własna precyzja wyświetlania, również w trybie przez Tensimo. Zaokrągla tylko napis; nie zmienia "
    "odczytu urządzenia ani danych wykresu.";
// Ends in a line break because the sheet of a source appends its own note directly after it; a
// sheet without a source shows this text alone.
const std::string preset_list =
    "1: 1 V / 1 A · 2: 3 V / 1 A · 3: 5 V / 2 A · 4: 12 V / 3 A · 5: 19 V / 5 A · 6: 20 V / 5 A.\n";

// For lists whose stored value is also what the user sees. The order is kept, because Items
// compare position by position.
Items same_captions(std::initializer_list<const char*> values) {
    Items items;
    for (const char* value : values)
        items.emplace_back(value, value);
    return items;
}

// The order of the rows is part of the expectation. Two rows are deliberately incomplete:
// "follow_source" names only its fixed first entry, and "com" has no items because the ports
// depend on the machine running the test.
std::vector<Row> expected_sheet() {
    std::vector<Row> rows = {
        {"language",
         Kind::list,
         "Język wtyczki",
         0,
         0,
         0,
         {{"Automatycznie (OBS)", "auto"},
          {"Polski", "pl"},
          {"English", "en"},
          {"Українська", "uk"},
          {"Tiếng Việt", "vi"},
          {"Français", "fr"},
          {"Español", "es"}}},
        {"enabled", Kind::boolean, "Włącz odbiór pomiarów"},
        {"save_readings", Kind::boolean, "Zapisuj odczyty obok nagrań"},
        {"layout",
         Kind::list,
         "Zawartość źródła",
         0,
         0,
         0,
         {{"Kafelki i wykres", "combined"}, {"Tylko kafelki V / A / W", "tiles"}, {"Tylko wykres", "graph"}},
         "Zawartość decyduje, co widać: „Tylko wykres” zawsze pokazuje wykres, „Tylko kafelki” nigdy. Pole "
         "„Pokaż wykres” działa przy zawartości „Kafelki i wykres”."},
        {"follow_source",
         Kind::list,
         "Źródło danych",
         0,
         0,
         0,
         {{"Własne połączenie z zasilaczem / Tensimoem", ""}}},
        {"control_enabled",
         Kind::boolean,
         "Zezwól na START/STOP i szybkie nastawy ze skrótów OBS",
         0,
         0,
         0,
         {},
         control_hint},
        {"bind_presets", Kind::button, "Przypisz Ctrl+Alt+1…6 do szybkich nastaw"},
        {"preset_info", Kind::info, preset_list},
        {"skin", Kind::list, "Skórka", 0, 0, 0, {{"Dark Premium", "DarkPremium"}, {"Classic", "Classic"}}},
        {"animated_waves", Kind::boolean, "Animowane fale"},
        {"animation_fps", Kind::integer, "Płynność animacji [FPS]", 10, 20, 5},
        {"mode",
         Kind::list,
         "Tryb połączenia",
         0,
         0,
         0,
         {{"Bezpośrednio z zasilacza", "direct"}, {"Przez Tensimo (2.2.16+)", "bridge"}}},
        {"model", Kind::list, "Model", 0, 0, 0,
         same_captions({"KA3005P", "KA3005PS", "KA3010P", "KA3010PS", "KWR102", "RD6006", "RD6010", "RD6012",
                        "RD6018", "RD6024", "RD6030", "RD6006P", "RD6012P"})},
        {"transport",
         Kind::list,
         "Połączenie bezpośrednie",
         0,
         0,
         0,
         {{"COM / USB", "serial"}, {"LAN / UDP — KWR102", "udp"}}},
        {"com", Kind::editable_list, "Port COM"},
        {"ip", Kind::text, "Adres IPv4 zasilacza"},
        {"port", Kind::integer, "Port LAN", 1, 65535, 1},
        {"slave", Kind::integer, "Adres Modbus / Slave ID", 1, 247, 1},
        {"baud",
         Kind::int_list,
         "RIDEN — prędkość portu",
         0,
         0,
         0,
         {{"9600", "9600"},
          {"19200", "19200"},
          {"38400", "38400"},
          {"57600", "57600"},
          {"115200", "115200"}}},
        {"read_ip", Kind::button, "Odczytaj IP przez COM (KWR102)"},
        {"interval", Kind::integer, "Odstęp odczytów urządzenia [ms]", 50, 2000, 50},
        {"inherit", Kind::boolean, "Użyj jednostek i kolorów źródła danych"},
        {"units", Kind::boolean, "Automatyczne jednostki A/mA i W/mW"},
        {"show_setpoints", Kind::boolean, "Pokaż zadane napięcie i limit prądu"},
        {"show_status", Kind::boolean, "Pokaż status połączenia pod kaflami"},
        {"graph", Kind::boolean, "Pokaż wykres"},
        {"watermark", Kind::boolean, "Znak wodny Tensimo na wykresie"},
        {"plot_opacity",
         Kind::slider,
         "Krycie tła wykresu [%]",
         0,
         100,
         5,
         {},
         "0%: całkowicie przezroczyste tło. Linie i opisy pozostają widoczne. Niezależne od tła paneli "
         "V/A/W."},
        {"line_v", Kind::boolean, "Linia napięcia [V]"},
        {"line_a", Kind::boolean, "Linia prądu [A]"},
        {"seconds", Kind::integer, "Zakres wykresu [s]", 10, 300, 10},
    };
    // Each channel adds four rows in a fixed order; "v" gives show_v, font_v, dp_v and color_v,
    // whose captions all end in "Napięcie V". The three channels together add twelve rows.
    const std::pair<const char*, const char*> channels[] = {
        {"v", "Napięcie V"}, {"a", "Prąd A"}, {"w", "Moc W"}};
    for (const auto& [letter, channel] : channels) {
        // Copied into strings because "show_" + letter would otherwise try to add two character
        // pointers, which does not compile.
        const std::string l = letter, c = channel;
        rows.push_back({"show_" + l, Kind::boolean, "Pokaż " + c});
        rows.push_back({"font_" + l, Kind::font, "Czcionka — " + c});
        rows.push_back({"dp_" + l, Kind::integer, "Miejsca po przecinku — " + c, 0, 4, 1, {}, decimals_hint});
        rows.push_back({"color_" + l, Kind::color, "Kolor — " + c});
    }
    rows.push_back({"background", Kind::color_alpha, "Kolor i przezroczystość tła"});
    return rows;
}

// Returned by value, since the table is rebuilt on every call and gone afterwards. An unknown name
// gives an empty list rather than an error, so a misspelt name shows up only as a failed
// comparison.
Items expected_items(const std::string& name) {
    for (const Row& row : expected_sheet())
        if (row.name == name)
            return row.items;
    return {};
}

// Hands out a new settings object on every call. The caller may change it freely and has to
// release it.
obs_data_t* default_settings() { return obs_get_source_defaults("tensimo_native"); }

// The sheet the host shows for the type itself, with the defaults applied.
struct DefaultSheet {
    // The sheet belongs to this object, so pointers from get() are valid only while it lives. It
    // is passed on by reference, because a copy would destroy the same sheet a second time.
    obs_properties_t* props = obs_get_source_properties("tensimo_native");
    ~DefaultSheet() { obs_properties_destroy(props); }
    obs_property_t* get(const char* name) const { return obs_properties_get(props, name); }
};

// Walks the table and the sheet in step. A missing, added or swapped property makes the names
// disagree from that place on, and the trace names the row concerned.
TEST(PropertySheet, DefaultSheetHasEveryPropertyInOrderWithKindCaptionRangeAndItems) {
    DefaultSheet sheet;
    ASSERT_NE(sheet.props, nullptr);
    const std::vector<Row> rows = expected_sheet();
    obs_property_t* p = obs_properties_first(sheet.props);
    for (const Row& row : rows) {
        // Fatal, unlike the checks below it, because they all read through p.
        ASSERT_NE(p, nullptr) << "sheet ends before " << row.name;
        SCOPED_TRACE(row.name);
        EXPECT_EQ(text(obs_property_name(p)), row.name);
        EXPECT_EQ(kind_of(p), row.kind);
        EXPECT_EQ(text(obs_property_description(p)), row.caption);
        EXPECT_EQ(one_line(obs_property_long_description(p)), row.long_description);
        if (row.kind == Kind::integer || row.kind == Kind::slider) {
            EXPECT_EQ(obs_property_int_min(p), row.min);
            EXPECT_EQ(obs_property_int_max(p), row.max);
            EXPECT_EQ(obs_property_int_step(p), row.step);
        }
        const Items items = items_of(p);
        // Other tests may have left sources alive that can be followed, and these appear after the
        // first entry; only the entry for an own connection is fixed.
        if (row.name == "follow_source") {
            ASSERT_FALSE(items.empty());
            EXPECT_EQ(items.front(), row.items.front());
        } else if (row.name == "com") {
            // The expected ports are asked for at run time and compared in the order
            // available_com_ports() returns them, with the port name as both caption and value.
            Items ports;
            for (const std::string& port : available_com_ports())
                ports.emplace_back(port, port);
            EXPECT_EQ(items, ports);
        } else {
            EXPECT_EQ(items, row.items);
        }
        obs_property_next(&p);
    }
    // After the last row the walk must have run off the end of the sheet. The message is evaluated
    // only when the check fails, so obs_property_name is never given the null of the passing case.
    EXPECT_EQ(p, nullptr) << "unexpected extra property " << obs_property_name(p);
}

// Every caption, tooltip and list caption of the sheet is one of the module's listed
// messages (each of which the table translates into every language), but for the
// lists of names: models, ports, rates, skins, connections, languages and sources.
TEST(PropertySheet, EveryTextOfTheSheetIsAListedMessage) {
    // Looks for the whole text, not a part of it. Tooltips must therefore pass through one_line()
    // first, or their row breaks would keep them from matching.
    auto listed = [](const std::string& text) {
        return std::find(std::begin(every_message), std::end(every_message), text) != std::end(every_message);
    };
    // In these lists every entry is a name. "language" and "follow_source" are missing because
    // their first entry is a message; the loop over the items deals with them.
    const std::vector<std::string> named_lists = {"model", "com", "baud", "skin", "transport"};
    DefaultSheet sheet;
    for (obs_property_t* p = obs_properties_first(sheet.props); p; obs_property_next(&p)) {
        const std::string name = obs_property_name(p);
        const std::string caption = text(obs_property_description(p));
        if (name == "preset_info") {
            EXPECT_EQ(caption, preset_list) << "a fixed list of values";
        } else {
            EXPECT_TRUE(listed(caption)) << name << ": " << caption;
        }
        const std::string hint = one_line(obs_property_long_description(p));
        EXPECT_TRUE(hint.empty() || listed(hint)) << name << ": " << hint;
        if (std::find(named_lists.begin(), named_lists.end(), name) != named_lists.end())
            continue;
        const Items items = items_of(p);
        for (std::size_t i = 0; i < items.size(); ++i) {
            // For "language" and "follow_source" only entry 0 has to be a message: "Automatycznie
            // (OBS)" is checked, while "Polski" at index 1 is a language name and is passed over.
            // In the remaining lists every entry is checked.
            if (i == 0 || (name != "language" && name != "follow_source")) {
                EXPECT_TRUE(listed(items[i].first)) << name << ": " << items[i].first;
            }
        }
    }
}

TEST(PropertySheet, DefaultSheetShowsThePresetListAloneAndItsButtonsDoNothing) {
    DefaultSheet sheet;
    EXPECT_EQ(text(obs_property_description(sheet.get("preset_info"))), preset_list);
    // The null object means that there is no source for the button to act on. A false result tells
    // the host that the sheet needs no redraw.
    EXPECT_FALSE(obs_property_button_clicked(sheet.get("bind_presets"), nullptr));
    EXPECT_FALSE(obs_property_button_clicked(sheet.get("read_ip"), nullptr));
}

// One combination of settings and the state it must lead to. The pairs in `strings` are laid over
// the defaults, so a case names only what differs from them; the order within `shown` does not
// matter.
struct VisibilityCase {
    const char* what;
    std::vector<std::pair<const char*, const char*>> strings;
    bool animated_waves;
    std::vector<const char*> shown;  // of the deciding group below
    bool waves_enabled;
    bool fps_enabled;
};

// The properties whose visibility the rules decide: connection, control, content.
// clang-format off
const char* const ruled[] = {
    "model", "transport", "com", "ip", "port", "slave", "baud", "read_ip", "inherit", "interval",
    "mode", "control_enabled", "bind_presets", "preset_info",
    "graph", "show_v", "show_a", "show_w", "show_setpoints"};
// clang-format on
const char* const control_group[] = {"mode", "control_enabled", "bind_presets", "preset_info"};
// The default content shows all five. With "tiles" only the graph switch goes, and with "graph"
// all of them go, show_setpoints included.
const char* const content_group[] = {"graph", "show_v", "show_a", "show_w", "show_setpoints"};

TEST(PropertySheet, VisibilityAndEnabledRulesFollowTheDecidingSettings) {
    // What a source with its own connection shows besides `shown`: the control group,
    // the polling interval and, with the default content, the tile and graph switches.
    auto own = [](std::vector<const char*> shown) {
        // The list is taken by value, so the caller's names stay untouched while the two groups
        // are appended to the copy.
        shown.insert(shown.end(), std::begin(control_group), std::end(control_group));
        shown.insert(shown.end(), std::begin(content_group), std::end(content_group));
        return shown;
    };
    // Only a direct connection polls the device itself, hence the interval. direct({"model",
    // "com"}) comes to 2 + 1 + 4 + 5 = 12 shown names; the other seven of the nineteen in `ruled`
    // must then be hidden.
    auto direct = [&](std::vector<const char*> shown) {
        shown.push_back("interval");
        return own(shown);
    };
    // Several cases sit on the edge of a rule: "Direct" differs from "direct" only in case, and
    // "R" and "RD" mark where a model name starts to count as RIDEN. The following case also sets
    // a RIDEN model and LAN, to show that following outranks both.
    const VisibilityCase cases[] = {
        {"defaults: KA3005PS over COM offers no LAN", {}, true, direct({"model", "com"}), true, true},
        {"following another source polls nothing",
         {{"follow_source", "some-id"}, {"model", "RD6018"}, {"transport", "udp"}},
         true,
         {"inherit", "graph", "show_v", "show_a", "show_w", "show_setpoints"},
         true,
         true},
        {"through the companion app, which sets its own pace",
         {{"mode", "bridge"}},
         true,
         own({"inherit"}),
         true,
         true},
        {"mode text that is not direct counts as not direct",
         {{"mode", "Direct"}},
         true,
         own({"inherit"}),
         true,
         true},
        {"RIDEN with LAN chosen keeps the choice in view to be undone",
         {{"transport", "udp"}, {"model", "RD6018"}},
         true,
         direct({"model", "transport", "ip", "port", "slave", "baud"}),
         true,
         true},
        {"RIDEN over COM offers no LAN",
         {{"model", "RD6018"}},
         true,
         direct({"model", "com", "slave", "baud"}),
         true,
         true},
        {"KWR102 over COM",
         {{"model", "KWR102"}},
         true,
         direct({"model", "transport", "com", "read_ip"}),
         true,
         true},
        {"KWR102 over LAN has no address read",
         {{"model", "KWR102"}, {"transport", "udp"}},
         true,
         direct({"model", "transport", "ip", "port"}),
         true,
         true},
        {"one-character model is no RIDEN", {{"model", "R"}}, true, direct({"model", "com"}), true, true},
        {"bare RD counts as RIDEN",
         {{"model", "RD"}},
         true,
         direct({"model", "com", "slave", "baud"}),
         true,
         true},
        {"tiles only: no graph switch",
         {{"layout", "tiles"}},
         true,
         {"model", "com", "interval", "mode", "control_enabled", "bind_presets", "preset_info", "show_v",
          "show_a", "show_w", "show_setpoints"},
         true,
         true},
        {"graph only: no tile or graph switches",
         {{"layout", "graph"}},
         true,
         {"model", "com", "interval", "mode", "control_enabled", "bind_presets", "preset_info"},
         true,
         true},
        {"Classic skin disables the animation",
         {{"skin", "Classic"}},
         true,
         direct({"model", "com"}),
         false,
         false},
        {"Classic skin without waves", {{"skin", "Classic"}}, false, direct({"model", "com"}), false, false},
        {"premium skin without waves", {}, false, direct({"model", "com"}), true, false},
    };
    for (const VisibilityCase& c : cases) {
        SCOPED_TRACE(c.what);
        // A new sheet for every case, so that no visibility left by the previous one can hide a
        // rule that failed to run.
        DefaultSheet sheet;
        obs_data_t* settings = default_settings();
        for (const auto& [key, value] : c.strings)
            obs_data_set_string(settings, key, value);
        obs_data_set_bool(settings, "animated_waves", c.animated_waves);
        // Runs the modified callbacks against the settings, so every override has to be in place
        // before this call.
        obs_properties_apply_settings(sheet.props, settings);
        for (const char* name : ruled) {
            // Names are compared as text, since equal literals need not share an address. The
            // result is checked in both directions: a name absent from `shown` must be hidden, not
            // merely left unmentioned.
            const bool expected = std::find_if(c.shown.begin(), c.shown.end(), [&](const char* shown) {
                                      return std::string(shown) == name;
                                  }) != c.shown.end();
            EXPECT_EQ(obs_property_visible(sheet.get(name)), expected) << name;
        }
        // These two are greyed out rather than hidden. The wave switch depends on the skin alone,
        // while the frame rate also needs the waves on: the premium skin without waves gives true
        // for the first and false for the second.
        EXPECT_EQ(obs_property_enabled(sheet.get("animated_waves")), c.waves_enabled);
        EXPECT_EQ(obs_property_enabled(sheet.get("animation_fps")), c.fps_enabled);
        // Everything else stays visible and enabled whatever the choice.
        for (const char* name : {"language", "enabled", "layout", "follow_source", "skin", "line_v",
                                 "seconds", "font_w", "background"}) {
            EXPECT_TRUE(obs_property_visible(sheet.get(name))) << name;
            EXPECT_TRUE(obs_property_enabled(sheet.get(name))) << name;
        }
        obs_data_release(settings);
    }
}

// Fires the callback of one property at a time, as the host does after a user's change, on a
// single settings object that keeps its earlier changes. The true results ask the host to redraw
// the sheet.
TEST(PropertySheet, RulesAreReappliedWhenOneDecidingPropertyChanges) {
    DefaultSheet sheet;
    obs_data_t* settings = default_settings();
    obs_data_set_string(settings, "transport", "udp");
    EXPECT_TRUE(obs_property_modified(sheet.get("transport"), settings));
    EXPECT_TRUE(obs_property_visible(sheet.get("ip")));
    EXPECT_FALSE(obs_property_visible(sheet.get("com")));
    // The transport is still "udp" at this point, so the address field disappears only because
    // following another source takes precedence.
    obs_data_set_string(settings, "follow_source", "other");
    EXPECT_TRUE(obs_property_modified(sheet.get("follow_source"), settings));
    EXPECT_FALSE(obs_property_visible(sheet.get("ip")));
    EXPECT_FALSE(obs_property_visible(sheet.get("bind_presets")));
    EXPECT_TRUE(obs_property_visible(sheet.get("inherit")));
    // Three settings change but only the callback of "model" is fired below. It has to work out
    // the rules from all the settings, not just from its own value, for the following expectations
    // to hold.
    obs_data_set_string(settings, "follow_source", "");
    obs_data_set_string(settings, "transport", "serial");
    obs_data_set_string(settings, "model", "KWR102");
    EXPECT_TRUE(obs_property_modified(sheet.get("model"), settings));
    EXPECT_TRUE(obs_property_visible(sheet.get("transport")));
    // With the transport back at "serial", KA3005P leaves no choice of connection to show, whereas
    // KWR102 just before kept the row in view over the same transport.
    obs_data_set_string(settings, "model", "KA3005P");
    EXPECT_TRUE(obs_property_modified(sheet.get("model"), settings));
    EXPECT_FALSE(obs_property_visible(sheet.get("transport")));
    obs_data_set_string(settings, "layout", "graph");
    EXPECT_TRUE(obs_property_modified(sheet.get("layout"), settings));
    EXPECT_FALSE(obs_property_visible(sheet.get("graph")));
    EXPECT_FALSE(obs_property_visible(sheet.get("show_a")));
    obs_data_release(settings);
}

// Plays the user's choice in an open sheet: the callback receives the defaults with only the
// language replaced, and must ask for a redraw.
void choose_language(const DefaultSheet& sheet, const char* language) {
    obs_data_t* settings = default_settings();
    obs_data_set_string(settings, "language", language);
    EXPECT_TRUE(obs_property_modified(sheet.get("language"), settings));
    obs_data_release(settings);
}

// Compares whole snapshots across several switches. Had a switch translated the texts currently
// shown instead of the Polish ones, the way back from English or Ukrainian would leave
// differences.
TEST(PropertyTranslation, LanguageChoiceRewritesTheOpenSheetAndSwitchesBackWithoutCompounding) {
    DefaultSheet sheet;
    const std::vector<std::string> polish = visible_texts(sheet.props);

    choose_language(sheet, "en");
    const std::vector<std::string> english = visible_texts(sheet.props);
    EXPECT_EQ(text(obs_property_description(sheet.get("language"))), "Plugin language");
    EXPECT_EQ(one_line(obs_property_long_description(sheet.get("control_enabled"))),
              translate("en", control_hint));
    // Keeps the check above meaningful: if translate() merely returned the Polish text, an
    // untranslated tooltip would pass it.
    EXPECT_NE(translate("en", control_hint), control_hint);
    EXPECT_EQ(text(obs_property_description(sheet.get("show_a"))), "Show Current A");
    EXPECT_EQ(text(obs_property_description(sheet.get("font_w"))), "Font — Power W");
    const Items languages = items_of(sheet.get("language"));
    EXPECT_EQ(languages.front(), (std::pair<std::string, std::string>{"Automatic (OBS)", "auto"}));
    EXPECT_EQ(languages[1], (std::pair<std::string, std::string>{"Polski", "pl"}));
    EXPECT_EQ(languages[3], (std::pair<std::string, std::string>{"Українська", "uk"}));
    EXPECT_EQ(items_of(sheet.get("follow_source")).front(),
              (std::pair<std::string, std::string>{"Own connection to power supply / Tensimo", ""}));
    EXPECT_EQ(items_of(sheet.get("layout")).front(),
              (std::pair<std::string, std::string>{"Tiles and graph", "combined"}));
    // Texts outside the table keep their captions and values.
    for (const char* unchanged : {"model", "baud", "skin"})
        EXPECT_EQ(items_of(sheet.get(unchanged)), expected_items(unchanged)) << unchanged;
    // Checked separately because items_of() turns integers into text: a list rebuilt with strings
    // such as "9600" would compare equal above, yet store another type.
    EXPECT_EQ(obs_property_list_format(sheet.get("baud")), OBS_COMBO_FORMAT_INT);
    // The preset list line stays, the note after it is translated.
    EXPECT_EQ(text(obs_property_description(sheet.get("preset_info"))), preset_list);

    choose_language(sheet, "pl");
    EXPECT_EQ(visible_texts(sheet.props), polish);
    choose_language(sheet, "en");
    EXPECT_EQ(visible_texts(sheet.props), english);
    // Ukrainian comes in between so that "auto" has to bring the Polish texts back from a language
    // whose snapshot was not compared.
    choose_language(sheet, "uk");
    choose_language(sheet, "auto");  // the host's locale in the tests is Polish
    EXPECT_EQ(visible_texts(sheet.props), polish);
}

TEST(PropertyTranslation, TooltipsComeInRowsThatFitTheScreenInEveryLanguage) {
    DefaultSheet sheet;
    for (const char* language : language_codes) {
        choose_language(sheet, language);
        for (obs_property_t* p = obs_properties_first(sheet.props); p; obs_property_next(&p)) {
            std::string hint = text(obs_property_long_description(p));
            std::size_t rows = 0;
            // Cuts the hint at its line breaks. When none is left, find() returns npos and min()
            // clamps it to the length, so the last row is included. For "ab\ncd" the rows start at
            // 0 and 3, and the next start, 6, exceeds the length 5 and ends the loop. An empty
            // hint counts as one empty row.
            for (std::size_t start = 0; start <= hint.size(); ++rows) {
                const std::size_t end = std::min(hint.find('\n', start), hint.size());
                const std::string row = hint.substr(start, end - start);
                // Counts letters instead of bytes: in UTF-8 every continuation byte has the top
                // bits 10, so masking with 0xC0 gives 0x80 and the byte is skipped. "łąka" has six
                // bytes but counts as four.
                const auto letters = std::count_if(row.begin(), row.end(), [](char c) {
                    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
                });
                EXPECT_LE(letters, 60) << language << " / " << obs_property_name(p) << ": " << row;
                start = end + 1;
            }
            // This hint is long enough to need at least three rows in every language, which proves
            // that breaking really happens; short hints would meet the limit without it.
            if (std::string(obs_property_name(p)) == "control_enabled") {
                EXPECT_GE(rows, 3u) << language;
            }
        }
    }
}

TEST(PropertyTranslation, TooltipRowsBreakAtBlanks) {
    struct Case {
        const char* text;
        std::size_t columns;
        const char* rows;
    };
    // The limit itself still fits: "one two" fills 7 columns exactly, and "exactly ten" fills 11.
    // A word longer than the limit stays whole on a row of its own, existing line breaks are kept,
    // and extra blanks vanish. "łąka żółw" is 9 letters but 14 bytes, so counting bytes would
    // break it too early.
    const Case cases[] = {
        {"", 10, ""},
        {"short", 10, "short"},
        {"one two three", 7, "one two\nthree"},
        {"one two three", 8, "one two\nthree"},
        {"exactly ten", 11, "exactly ten"},
        {"a verylongword b", 4, "a\nverylongword\nb"},
        {"first\nsecond line here", 6, "first\nsecond\nline\nhere"},
        {"łąka żółw ćma", 9, "łąka żółw\nćma"},  // letters, not bytes
        {"two  blanks ", 20, "two blanks"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(tooltip_lines(c.text, c.columns), c.rows) << c.text;
}

TEST(PropertyTranslation, LanguageCallbackOnASheetNeverRecordedOnlyAsksForARedraw) {
    // Built by hand and never passed to record_and_translate(), so the callback finds no recorded
    // texts to translate from. It must cope with that and leave caption and entries as they were.
    obs_properties_t* props = obs_properties_create();
    obs_property_t* language = obs_properties_add_list(props, "language", "Język wtyczki",
                                                       OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_STRING);
    obs_property_list_add_string(language, "Automatycznie (OBS)", "auto");
    obs_property_set_modified_callback(language, language_changed);
    obs_data_t* settings = obs_data_create();
    obs_data_set_string(settings, "language", "en");
    EXPECT_TRUE(obs_property_modified(language, settings));
    EXPECT_STREQ(obs_property_description(language), "Język wtyczki");
    EXPECT_STREQ(obs_property_list_item_name(language, 0), "Automatycznie (OBS)");
    obs_data_release(settings);
    obs_properties_destroy(props);
}

// An entry with a new caption must still carry its old value in its own type, so both numeric
// formats are read back after the translation.
TEST(PropertyTranslation, IntegerAndFloatListsKeepTheirValuesThroughTranslation) {
    obs_properties_t* props = obs_properties_create();
    obs_property_t* whole =
        obs_properties_add_list(props, "whole", "Pokaż wykres", OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_INT);
    // Lies below the range of a 32-bit integer, so a value passed through a plain int on the way
    // would come back changed.
    obs_property_list_add_int(whole, "Tylko wykres", -5000000000ll);
    obs_property_t* real =
        obs_properties_add_list(props, "real", "Model", OBS_COMBO_TYPE_LIST, OBS_COMBO_FORMAT_FLOAT);
    // 0.25 has an exact binary form, so any difference would come from the translation and not
    // from rounding.
    obs_property_list_add_float(real, "Moc W", 0.25);
    record_and_translate(props, "en");
    EXPECT_STREQ(obs_property_description(whole), "Show graph");
    ASSERT_EQ(obs_property_list_item_count(whole), 1u);
    EXPECT_STREQ(obs_property_list_item_name(whole, 0), "Graph only");
    EXPECT_EQ(obs_property_list_item_int(whole, 0), -5000000000ll);
    ASSERT_EQ(obs_property_list_item_count(real), 1u);
    EXPECT_STREQ(obs_property_list_item_name(real, 0), "Power W");
    EXPECT_DOUBLE_EQ(obs_property_list_item_float(real, 0), 0.25);
    obs_properties_destroy(props);
}

TEST(PropertyTranslation, ListOfAFormatTheHostLacksIsLeftAsBuiltButItsCaptionIsTranslated) {
    // Boolean lists came after libobs 29.0; on such a host the format number is unknown.
    const int boolean_format = OBS_COMBO_FORMAT_STRING + 1;
    // From 29.1 on the number one past the string format may have a meaning to the host, and the
    // expectations below would no longer describe an unknown format.
    if (obs_get_version() >= MAKE_SEMANTIC_VERSION(29, 1, 0))
        GTEST_SKIP() << "the running host may know boolean lists";
    // A null result means that the running host offers no calls for such lists, so their entries
    // cannot be read or written.
    EXPECT_EQ(boolean_list_calls(boolean_format), nullptr);
    obs_properties_t* props = obs_properties_create();
    obs_property_t* list = obs_properties_add_list(props, "flag", "Pokaż wykres", OBS_COMBO_TYPE_LIST,
                                                   static_cast<obs_combo_format>(boolean_format));
    ASSERT_NE(list, nullptr);
    record_and_translate(props, "en");
    EXPECT_STREQ(obs_property_description(list), "Show graph");
    EXPECT_EQ(static_cast<int>(obs_property_list_format(list)), boolean_format);
    // The recorded texts hang on the sheet as its parameter. They are reached through props and
    // have to be read before it is destroyed.
    const auto* records = static_cast<const PropertyRecords*>(obs_properties_get_param(props));
    ASSERT_NE(records, nullptr);
    ASSERT_EQ(records->size(), 1u);
    // The property is still recorded, which is how its caption gets translated, but the format
    // "none" sets it apart from lists with a known value type.
    EXPECT_EQ(records->front().format, ListFormat::none);
    obs_properties_destroy(props);
}

// A source of the type, created privately so the host's scene lists stay untouched.
struct TestSource {
    // Holds one reference, given back in the destructor. Creation can fail and leave null, so
    // tests check the pointer before they call object().
    obs_source_t* source;
    // Null settings leave the source with its defaults. The caller keeps its own reference to the
    // settings and may release it once the source exists.
    explicit TestSource(const char* name, obs_data_t* settings = nullptr)
        : source(obs_source_create_private("tensimo_native", name, settings)) {}
    ~TestSource() { obs_source_release(source); }
    // The host stores the pointer that the source type returned on creation; the cast is valid
    // only for sources of this type and while the source lives.
    Source& object() const { return *static_cast<Source*>(obs_obj_get_data(source)); }
};

// Unlike the default sheets, this one is in English from the start, without any language callback
// fired by the test: the language comes from the settings given to the source.
TEST(PropertySheet, SourceSheetUsesTheSourceLanguageAndPresetNote) {
    obs_data_t* settings = obs_data_create();
    obs_data_set_string(settings, "language", "en");
    TestSource source("sheet-language", settings);
    obs_data_release(settings);
    ASSERT_NE(source.source, nullptr);
    obs_properties_t* props = obs_source_properties(source.source);
    ASSERT_NE(props, nullptr);
    EXPECT_STREQ(obs_property_description(obs_properties_get(props, "enabled")),
                 "Enable measurement reception");
    // The first part stays untranslated, being a fixed list of values; only the note after it
    // passes through translate().
    EXPECT_EQ(text(obs_property_description(obs_properties_get(props, "preset_info"))),
              preset_list + translate("en", initial_preset_info));
    // Without a real translation, the comparison above could not tell an English note from a
    // Polish one.
    EXPECT_NE(translate("en", initial_preset_info), initial_preset_info);
    // The host reapplies the source's settings, which also picks the same language.
    EXPECT_STREQ(obs_property_description(obs_properties_get(props, "language")), "Plugin language");
    obs_properties_destroy(props);
}

TEST(PropertySheet, PresetInfoShowsTheNoteSetByTheSource) {
    TestSource source("sheet-preset-note");
    ASSERT_NE(source.source, nullptr);
    {
        // The note is shared state guarded by the board's mutex. The braces end the lock before
        // preset_info_text() is called on the same source, so that call does not run while the
        // test holds it.
        std::lock_guard lock(source.object().board.mutex);
        source.object().inbox.preset_info =
            "Przypisano Ctrl+Alt+1…6. Zmiana klawiszy: OBS → Ustawienia → Skróty "
            "klawiszowe → Nastawa 1…6. F12 pozostaje bez zmian.";
    }
    // Calls the function directly instead of opening a sheet, so the note appears exactly as
    // stored, in Polish, right after the line break that ends the preset list.
    EXPECT_EQ(preset_info_text(&source.object()),
              preset_list +
                  "Przypisano Ctrl+Alt+1…6. Zmiana klawiszy: OBS → Ustawienia → Skróty klawiszowe → "
                  "Nastawa 1…6. F12 pozostaje bez zmian.");
}

}  // namespace
}  // namespace tensimo
