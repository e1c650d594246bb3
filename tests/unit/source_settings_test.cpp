/*
 * Checks how a host settings object becomes the plain record the source works from, and what that
 * reading does to the object itself. Each test installs the defaults first, stores raw values over
 * them, then calls read_settings and compares fields, so a key left alone shows its default.
 * Out-of-range numbers, unusable fonts and unknown texts must still give a usable record. Reading
 * isn't free of side effects: it can rewrite the interval and set a flag, so table tests build a
 * new object for each row.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <obs-data.h>

#include "source/settings_reader.hpp"

namespace tensimo {
namespace {

// A host settings object with the type's defaults installed, as the host creates it.
struct HostSettings {
    // This struct holds the reference that obs_data_create returns and gives it up in the
    // destructor. The member is initialised before the constructor body runs, so get_defaults
    // receives a finished object.
    obs_data_t* data = obs_data_create();
    HostSettings() { get_defaults(data); }
    ~HostSettings() { obs_data_release(data); }
};

TEST(Settings, DefaultsReadBackAsTheDefaultRecord) {
    HostSettings host;
    const SourceSettings read = read_settings(host.data);
    SourceSettings expected;
    expected.language = "pl";  // "auto" under the pl-PL host of the tests
    EXPECT_EQ(read.enabled, expected.enabled);
    EXPECT_EQ(read.language, expected.language);
    EXPECT_EQ(read.premium_skin, true);
    EXPECT_EQ(read.mode, SourceMode::direct);
    EXPECT_EQ(read.model, "KA3005PS");
    EXPECT_EQ(read.transport, Transport::serial);
    EXPECT_EQ(read.ip, "192.168.1.100");
    EXPECT_EQ(read.port, 18190);
    EXPECT_EQ(read.baud, 115200);
    EXPECT_EQ(read.interval, 100);
    EXPECT_EQ(read.seconds, 60);
    EXPECT_EQ(read.animation_fps, 15);
    EXPECT_EQ(read.decimals, expected.decimals);
    EXPECT_EQ(read.colors, expected.colors);
    // This colour and the background below lie above 2147483647, so the fields must be unsigned
    // for the comparison to hold.
    EXPECT_EQ(read.colors[0], 4286281709u);
    EXPECT_EQ(read.background, 3995080720u);
    for (const FontSpec& font : read.fonts) {
        EXPECT_EQ(font.face, "Segoe UI");
        EXPECT_EQ(font.size, 40);
        EXPECT_EQ(font.flags, 1);
    }
    EXPECT_EQ(read.show, expected.show);
    EXPECT_TRUE(read.graph && read.line_v && read.line_a && read.units && read.watermark &&
                read.animated_waves);
    EXPECT_FALSE(read.inherit || read.show_setpoints || read.show_status || read.control_enabled);
    // The migration flag must have no default. If it read as true on an object that never stored
    // it, an old interval of 200 would count as already migrated and stay.
    EXPECT_FALSE(obs_data_has_default_value(host.data, "latency_migrated"));
}

TEST(Settings, ClampsIntoRange) {
    struct Case {
        const char* key;
        // As wide as the host's own integers, so rows can store values that don't fit in 32 bits.
        long long stored;
        std::function<int(const SourceSettings&)> field;
        int expected;
    };
    // Each row stores one number past a limit and expects the nearest limit. Port 4294967303 is
    // 2^32 + 7: cut to 32 bits first it would pass as port 7, so 65535 proves the clamp comes
    // before the narrowing. No interval row uses 200, which the migration would turn into 100.
    const Case cases[] = {
        {"port", 0, [](auto& s) { return s.port; }, 1},
        {"port", 70000, [](auto& s) { return s.port; }, 65535},
        {"slave", 300, [](auto& s) { return s.slave; }, 247},
        {"slave", 0, [](auto& s) { return s.slave; }, 1},
        {"baud", 600, [](auto& s) { return s.baud; }, 1200},
        {"baud", 230400, [](auto& s) { return s.baud; }, 115200},
        {"interval", 10, [](auto& s) { return s.interval; }, 50},
        {"interval", 5000, [](auto& s) { return s.interval; }, 2000},
        {"seconds", 5, [](auto& s) { return s.seconds; }, 10},
        {"seconds", 301, [](auto& s) { return s.seconds; }, 300},
        {"animation_fps", 60, [](auto& s) { return s.animation_fps; }, 20},
        {"animation_fps", 1, [](auto& s) { return s.animation_fps; }, 10},
        {"plot_opacity", -5, [](auto& s) { return s.plot_opacity; }, 0},
        {"plot_opacity", 101, [](auto& s) { return s.plot_opacity; }, 100},
        {"dp_v", 9, [](auto& s) { return s.decimals[0]; }, 4},
        {"dp_w", -1, [](auto& s) { return s.decimals[2]; }, 0},
        // Clamped at the host's 64 bits, never cut to 32 first (where 2^32 + 50 is 50).
        {"port", 4294967303ll, [](auto& s) { return s.port; }, 65535},
        {"interval", 4294967346ll, [](auto& s) { return s.interval; }, 2000},
        {"interval", -4294967246ll, [](auto& s) { return s.interval; }, 50},
        {"seconds", 9223372036854775807ll, [](auto& s) { return s.seconds; }, 300},
    };
    for (const Case& c : cases) {
        HostSettings host;
        obs_data_set_int(host.data, c.key, c.stored);
        EXPECT_EQ(c.field(read_settings(host.data)), c.expected) << c.key << " = " << c.stored;
    }
}

TEST(Settings, FontObjects) {
    struct Case {
        const char* json;
        const char* face;
        int size;
        int flags;
    };
    // A size is cut to a whole number first. From 1 upwards it is clamped to 10..160 and the
    // object's own face and flags are kept, even a missing face: 4 gives 10, 30.7 gives 30. Below
    // 1 the whole object is dropped: 0.5 becomes 0, so face X is lost too.
    for (const Case& c :
         {Case{R"({"face":"DejaVu Sans","size":200,"flags":2})", "DejaVu Sans", 160, 2},
          Case{R"({"face":"X","size":4,"flags":0})", "X", 10, 0}, Case{R"({"size":30,"flags":3})", "", 30, 3},
          // Without a usable size the setting's default font is taken whole.
          Case{R"({})", "Segoe UI", 40, 1}, Case{R"({"face":"X","flags":2})", "Segoe UI", 40, 1},
          Case{R"({"face":"X","size":0,"flags":2})", "Segoe UI", 40, 1},
          Case{R"({"face":"X","size":-12,"flags":2})", "Segoe UI", 40, 1},
          Case{R"({"face":"X","size":"big","flags":2})", "Segoe UI", 40, 1},
          Case{R"({"face":"X","size":0.5,"flags":2})", "Segoe UI", 40, 1},
          Case{R"({"face":"X","size":4294967336,"flags":2})", "X", 160, 2},
          Case{R"({"face":"X","size":30.7,"flags":2})", "X", 30, 2}}) {
        HostSettings host;
        obs_data_t* font = obs_data_create_from_json(c.json);
        obs_data_set_obj(host.data, "font_a", font);
        // The settings object took its own reference in the call above, so the one from creation
        // is dropped here.
        obs_data_release(font);
        const SourceSettings s = read_settings(host.data);
        EXPECT_EQ(s.fonts[1].face, c.face) << c.json;
        EXPECT_EQ(s.fonts[1].size, c.size) << c.json;
        EXPECT_EQ(s.fonts[1].flags, c.flags) << c.json;
        // The font at index 0 was never set, so a bad font_a must not spill over into it.
        EXPECT_EQ(s.fonts[0].face, "Segoe UI");
    }
}

// The host installs the defaults again on a settings object that already holds
// them (a source loaded from the live object a save returned). libobs then keeps
// no reference to a default object it is given a second time, so the fonts must
// come through that unharmed, with a user's own font left as it was.
TEST(Settings, DefaultsInstalledTwiceKeepTheFontObjects) {
    HostSettings host;
    obs_data_t* own = obs_data_create_from_json(R"({"face":"DejaVu Sans","size":50,"flags":0})");
    obs_data_set_obj(host.data, "font_v", own);
    obs_data_release(own);
    // With the constructor's call the defaults go in three times, the last two after the user's
    // font_v is stored.
    get_defaults(host.data);
    get_defaults(host.data);
    // New objects take the memory of any the settings lost, as the host's next ones would.
    std::vector<obs_data_t*> others;
    // Without these a freed font could still hold its old text and the checks would pass by luck.
    // They stay alive until both the record and the object have been read.
    for (int i = 0; i < 8; ++i)
        others.push_back(obs_data_create());
    const SourceSettings s = read_settings(host.data);
    // obs_data_get_obj hands out a new reference, which is why it is released after the check.
    obs_data_t* font = obs_data_get_obj(host.data, "font_w");
    EXPECT_STREQ(obs_data_get_string(font, "face"), "Segoe UI") << "the object the host shows and saves";
    obs_data_release(font);
    for (obs_data_t* other : others)
        obs_data_release(other);
    // Starts at 1 because index 0 holds the user's own font, checked after the loop.
    for (std::size_t c = 1; c < 3; ++c) {
        EXPECT_EQ(s.fonts[c].face, "Segoe UI") << c;
        EXPECT_EQ(s.fonts[c].size, 40) << c;
    }
    EXPECT_EQ(s.fonts[0].face, "DejaVu Sans");
    EXPECT_EQ(s.fonts[0].size, 50);
}

TEST(Settings, ColoursKeepTheLow32Bits) {
    HostSettings host;
    // Unlike the clamped numbers, a colour loses its high bits: 0x1FF00FF00 becomes 0xFF00FF00.
    obs_data_set_int(host.data, "color_w", 0x1'FF00FF00ll);
    // A stored zero is a real value and must not bring the default background back.
    obs_data_set_int(host.data, "background", 0);
    const SourceSettings s = read_settings(host.data);
    EXPECT_EQ(s.colors[2], 0xFF00FF00u);
    EXPECT_EQ(s.background, 0u);
}

TEST(Settings, IntervalMigrationRunsOnce) {
    HostSettings host;
    // An interval of exactly 200 with the flag unset is read as 100. The new value and the flag
    // are both written back into the settings object.
    obs_data_set_int(host.data, "interval", 200);
    EXPECT_EQ(read_settings(host.data).interval, 100);
    EXPECT_EQ(obs_data_get_int(host.data, "interval"), 100);
    EXPECT_TRUE(obs_data_get_bool(host.data, "latency_migrated"));

    // With the flag set, 200 counts as the user's choice and is kept.
    obs_data_set_int(host.data, "interval", 200);
    EXPECT_EQ(read_settings(host.data).interval, 200);

    HostSettings other;
    // Any other interval passes unchanged, yet the flag is still set, so a later 200 on this
    // object stays too.
    obs_data_set_int(other.data, "interval", 300);
    EXPECT_EQ(read_settings(other.data).interval, 300);
    EXPECT_TRUE(obs_data_get_bool(other.data, "latency_migrated"));
}

TEST(Settings, LayoutRuleAndSkin) {
    struct Case {
        const char* layout;
        bool graph;
        bool show_v;
        bool setpoints;
    };
    // "graph" forces the graph on and hides the voltage and the setpoints; "tiles" forces the
    // graph off. "combined" follows the stored switches, and so does "Graph", since the match is
    // case-sensitive.
    for (const Case& c : {Case{"graph", true, false, false}, Case{"tiles", false, true, true},
                          Case{"combined", false, true, true}, Case{"Graph", false, true, true}}) {
        HostSettings host;
        obs_data_set_string(host.data, "layout", c.layout);
        obs_data_set_bool(host.data, "graph", false);
        obs_data_set_bool(host.data, "show_setpoints", true);
        // Each forced layout gets the opposite stored value, so the expected result can only come
        // from the layout rule.
        if (std::string(c.layout) == "tiles")
            obs_data_set_bool(host.data, "graph", true);
        const SourceSettings s = read_settings(host.data);
        EXPECT_EQ(s.graph, c.graph) << c.layout;
        EXPECT_EQ(s.show[0], c.show_v) << c.layout;
        EXPECT_EQ(s.show_setpoints, c.setpoints) << c.layout;
        EXPECT_EQ(s.layout, c.layout);
    }
    // Only the exact text "Classic" turns the premium skin off.
    for (auto [skin, premium] :
         {std::pair{"Classic", false}, {"classic", true}, {"DarkPremium", true}, {"", true}}) {
        HostSettings host;
        obs_data_set_string(host.data, "skin", skin);
        EXPECT_EQ(read_settings(host.data).premium_skin, premium) << skin;
    }
}

// The host keeps a text it does not know as it is, and the record keeps it apart from
// the choices it knows.
TEST(Settings, OtherTextsAreKeptAsTheyAre) {
    HostSettings host;
    obs_data_set_string(host.data, "mode", "bridgeX");
    obs_data_set_string(host.data, "transport", "tcp");
    // Language is the exception here: "ua" is read as "uk".
    obs_data_set_string(host.data, "language", "ua");
    const SourceSettings s = read_settings(host.data);
    // An unknown text gets its own enum value instead of falling back to direct or serial, the
    // defaults.
    EXPECT_EQ(s.mode, SourceMode::unrecognised);
    EXPECT_EQ(s.transport, Transport::unrecognised);
    EXPECT_EQ(s.language, "uk");
    EXPECT_STREQ(obs_data_get_string(host.data, "mode"), "bridgeX");
    EXPECT_STREQ(obs_data_get_string(host.data, "transport"), "tcp");

    // The same object is read again, so an unrecognised result must not stick once a known text is
    // stored.
    obs_data_set_string(host.data, "mode", "bridge");
    obs_data_set_string(host.data, "transport", "udp");
    const SourceSettings known = read_settings(host.data);
    EXPECT_EQ(known.mode, SourceMode::bridge);
    EXPECT_EQ(known.transport, Transport::udp);
}

}  // namespace
}  // namespace tensimo
