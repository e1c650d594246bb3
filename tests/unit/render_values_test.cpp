/*
 * Checks, by expected results, the rules that turn settings and a reading into what a frame shows:
 * number texts, colours, frame and tile geometry, tile captions and text shrinking. Most tests get
 * a settings object from host_settings, whose callback sets keys on an obs_data_t, and compare
 * what the render functions return for it and a Reading. Several then change fields of those
 * objects in place, so later assertions depend on the assignments above them and cannot be
 * reordered freely. A canvas is needed only in the last test, to measure text; no pixels are
 * compared.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "render/look/colors.hpp"
#include "render/look/compose.hpp"
#include "render/look/text.hpp"
#include "render/look/tiles.hpp"
#include "render_support.hpp"

namespace tensimo {
namespace {

using test::host_settings;

// The unit is chosen from the rounded number: 0.9999996 A rounds to 1.000 and stays in amperes,
// while 0.9994 A rounds to 0.999 and becomes 999 mA. Decimals are held between 0 and 4, as the
// rows with 7 and -3 show. Exact ties go to the even digit, so 2.5 gives 2 and 0.125 gives 0.12,
// and a negative number that rounds to zero loses its sign.
TEST(RenderValues, FormatValue) {
    struct Case {
        double x;
        int decimals;
        const char* unit;
        bool automatic;
        const char* text;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {12.3456, 3, "V", false, "12.346 V"},
        {0.5, 3, "A", true, "500 mA"},
        {0.9999996, 3, "A", true, "1.000 A"},
        {0, 2, "W", true, "0 mW"},
        {-0.25, 3, "A", true, "-250 mA"},
        {1.5, 3, "A", true, "1.500 A"},
        {nan, 3, "A", true, "— A"},
        {inf, 3, "V", false, "— V"},
        {1.23456789, 7, "V", false, "1.2346 V"},
        {1.0, 3, "A", true, "1.000 A"},
        {0.9994, 3, "A", true, "999 mA"},
        {0.5, 3, "V", false, "0.500 V"},
        {2.5, -3, "V", false, "2 V"},
        {0.125, 2, "", false, "0.12 "},
        {-0.0001, 3, "V", false, "0.000 V"},
        {999999999999.0, 0, "W", false, "999999999999 W"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_value(c.x, c.decimals, c.unit, c.automatic), c.text) << c.x << " " << c.decimals;
    // A number far beyond any measurement shows as no value, like a NaN.
    EXPECT_EQ(format_value(1e300, 4, "V", false), "— V");
    // The limit applies to the magnitude, so negative numbers meet it too; it lies above
    // 999999999999, which the table still prints in full.
    EXPECT_EQ(format_value(-1e13, 0, "W", false), "— W");
}

// A value moved to milli-units shows the step it was read to, no finer: three
// decimals of amperes are whole milliamperes, four are tenths.
TEST(RenderValues, MilliUnitsKeepTheResolutionOfTheBaseUnit) {
    struct Case {
        double x;
        int decimals;
        const char* unit;
        const char* text;
    };
    // Rounding happens in the base unit first: 0.06 W at one decimal is 0.1 W, hence 100 mW and
    // not 60 mW. With no decimals 0.4 W rounds to 0 and reads 0 mW, but 0.6 W rounds to 1 and so
    // stays in watts.
    const Case cases[] = {
        {0.6, 3, "A", "600 mA"},       {0.6005, 4, "A", "600.5 mA"},  {0.6004, 4, "A", "600.4 mA"},
        {0.0125, 4, "A", "12.5 mA"},   {0.0125, 3, "A", "13 mA"},     {0.001, 3, "A", "1 mA"},
        {0.0001, 4, "A", "0.1 mA"},    {-0.0305, 4, "A", "-30.5 mA"}, {0.99994, 4, "A", "999.9 mA"},
        {0.99996, 4, "A", "1.0000 A"}, {0.123, 2, "W", "120 mW"},     {0.06, 1, "W", "100 mW"},
        {0.04, 1, "W", "0 mW"},        {0.4, 0, "W", "0 mW"},         {0.6, 0, "W", "1 W"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_value(c.x, c.decimals, c.unit, true), c.text) << c.x << " with " << c.decimals;
}

// A colour must be exactly seven characters starting with a hash; the rest is read as a
// hexadecimal prefix, the way strtol does. So "#12345G" stops at the G and gives 0x012345, blanks,
// a sign or 0x are accepted, and "#-00001" is -1, all bits set. With no digit at all the fallback
// is returned.
TEST(RenderValues, ParseAppColor) {
    // The fallback's alpha is not FF, so the rows also prove that it comes back untouched, while
    // parsed colours are made opaque.
    constexpr std::uint32_t fallback = 0x12345678;
    struct Case {
        const char* text;
        std::uint32_t color;
    };
    const Case cases[] = {
        {"#3FA7D6", 0xFF3FA7D6}, {"#12345G", 0xFF012345}, {"#ff0000", 0xFFFF0000}, {"#000000", 0xFF000000},
        {"red", fallback},       {"#ff00000", fallback},  {"#GGGGGG", fallback},   {"3FA7D6#", fallback},
        {"", fallback},          {"# 0x1F ", 0xFF00001F}, {"#-00001", 0xFFFFFFFF}, {"#+ABCDE", 0xFF0ABCDE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_app_color(c.text, fallback), c.color) << '"' << c.text << '"';
}

TEST(RenderValues, AccentColorsFollowTheAppOnlyWhenInherited) {
    Reading reading = test::fresh_reading(1, 1);
    // Only the first code is usable: the second has no hash and the third has seven digits. Those
    // two channels must keep the colours of the settings.
    reading.color_codes = {"#ff0000", "red", "#ff00000"};
    // Host colours hold red in the lowest byte, so this value is 0x80ED777B in ARGB.
    const auto settings_alpha_half = [](obs_data_t* d) { obs_data_set_int(d, "color_v", 0x807B77ED); };

    auto bridge = host_settings([&](obs_data_t* d) {
        settings_alpha_half(d);
        obs_data_set_string(d, "mode", "bridge");
        obs_data_set_bool(d, "inherit", true);
    });
    const auto inherited = accent_colors(bridge, reading);
    EXPECT_EQ(inherited[0], 0xFFFF0000u);  // opaque whatever the setting's alpha
    EXPECT_EQ(inherited[1], 0xFF74D89Bu);
    EXPECT_EQ(inherited[2], 0xFF6EB8FFu);

    bridge.inherit = false;
    EXPECT_EQ(accent_colors(bridge, reading)[0], 0x80ED777Bu);
    // Inheriting alone is not enough: outside bridge mode the app's codes count only once
    // follow_source names another source.
    auto direct = host_settings([](obs_data_t* d) { obs_data_set_bool(d, "inherit", true); });
    EXPECT_EQ(accent_colors(direct, reading)[0], 0xFFED777Bu);
    direct.follow_source = "another";
    EXPECT_EQ(accent_colors(direct, reading)[0], 0xFFFF0000u);
    // Red and blue change places (0x10 and 0x20 here); alpha and green stay.
    EXPECT_EQ(host_to_argb(0xEE201810u), 0xEE101820u);
}

// Heights add up: 24 fixed, the tile row, 254 for the graph and 28 for the status strip. Defaults
// give 24 + 108 + 254 = 386; set-points make tiles 26 taller, so with status it is 24 + 134 + 254
// + 28 = 440.
TEST(RenderValues, FrameHeights) {
    struct Case {
        const char* what;
        std::function<void(obs_data_t*)> edit;
        bool demo;
        int tile_h;
        int height;
    };
    const auto no_tiles = [](obs_data_t* d) {
        for (const char* key : {"show_v", "show_a", "show_w"})
            obs_data_set_bool(d, key, false);
        obs_data_set_bool(d, "graph", false);
    };
    // One channel's large font is enough to raise the common tile height from 108 to 213.
    const auto big_fonts = [](obs_data_t* d) {
        obs_data_t* font = obs_data_create();
        obs_data_set_string(font, "face", "Segoe UI");
        obs_data_set_int(font, "size", 160);
        obs_data_set_obj(d, "font_a", font);
        // The settings hold their own reference after obs_data_set_obj, so the one from
        // obs_data_create must be given up or the font object leaks.
        obs_data_release(font);
    };
    const Case cases[] = {
        {"defaults", {}, false, 108, 386},
        {"setpoints and status",
         [](obs_data_t* d) {
             obs_data_set_bool(d, "show_setpoints", true);
             obs_data_set_bool(d, "show_status", true);
         },
         false, 134, 440},
        {"layout tiles", [](obs_data_t* d) { obs_data_set_string(d, "layout", "tiles"); }, false, 108, 132},
        {"layout graph", [](obs_data_t* d) { obs_data_set_string(d, "layout", "graph"); }, false, 0, 278},
        {"nothing shown", no_tiles, false, 0, 24},
        {"nothing shown, status",
         [&](obs_data_t* d) {
             no_tiles(d);
             obs_data_set_bool(d, "show_status", true);
         },
         false, 0, 52},
        {"demo adds the strip", {}, true, 108, 414},
        {"font 160", big_fonts, false, 213, 491},
        {"font 160 with setpoints",
         [&](obs_data_t* d) {
             big_fonts(d);
             obs_data_set_bool(d, "show_setpoints", true);
         },
         false, 239, 517},
    };
    for (const Case& c : cases) {
        Reading reading;
        reading.demo = c.demo;
        const FrameGeometry g = frame_geometry(host_settings(c.edit), reading);
        EXPECT_EQ(g.tile_h, c.tile_h) << c.what;
        EXPECT_EQ(g.height, c.height) << c.what;
    }
}

// Tiles share 940 pixels with gaps of 10: three are (940 - 20) / 3 = 306.67 wide, two are 465. The
// index counts shown tiles, not channels, so a lone power tile is number 0.
TEST(RenderValues, TileRectangles) {
    const auto shown = [](bool v, bool a, bool w) {
        return host_settings([=](obs_data_t* d) {
            obs_data_set_bool(d, "show_v", v);
            obs_data_set_bool(d, "show_a", a);
            obs_data_set_bool(d, "show_w", w);
        });
    };
    const FrameGeometry three = frame_geometry(shown(true, true, true), Reading{});
    EXPECT_NEAR(tile_rect(three, 0).x, 10, 0.01);
    EXPECT_NEAR(tile_rect(three, 1).x, 326.67, 0.01);
    EXPECT_NEAR(tile_rect(three, 2).x, 643.33, 0.01);
    EXPECT_NEAR(tile_rect(three, 2).w, 306.67, 0.01);
    EXPECT_EQ(tile_rect(three, 2).y, 8);
    EXPECT_EQ(tile_rect(three, 2).h, 108);
    const FrameGeometry two = frame_geometry(shown(false, true, true), Reading{});
    EXPECT_FLOAT_EQ(tile_rect(two, 0).w, 465);
    EXPECT_FLOAT_EQ(tile_rect(two, 1).x, 485);
    const FrameGeometry one = frame_geometry(shown(false, false, true), Reading{});
    EXPECT_FLOAT_EQ(tile_rect(one, 0).w, 940);
}

TEST(RenderValues, TileTexts) {
    auto settings = host_settings([](obs_data_t* d) {
        obs_data_set_string(d, "language", "en");
        obs_data_set_bool(d, "show_setpoints", true);
    });
    Reading reading = test::fresh_reading(5.0, 0);
    EXPECT_EQ(tile_value_text(settings, reading, 0), "5.000 V");
    EXPECT_EQ(tile_value_text(settings, reading, 2), "0 mW");
    // An index past the three channels gives an empty text.
    EXPECT_EQ(tile_value_text(settings, reading, 3), "");
    settings.units = false;
    EXPECT_EQ(tile_value_text(settings, reading, 2), "0.00 W");
    settings.units = true;
    reading.current = -0.25;
    EXPECT_EQ(tile_value_text(settings, reading, 1), "-250 mA");

    reading.set_voltage = 12;
    reading.set_current = 0.5;
    EXPECT_EQ(setpoint_text(settings, reading, 0), "Setpoint: 12.000 V");
    EXPECT_EQ(setpoint_text(settings, reading, 1), "Limit: 500 mA");
    EXPECT_EQ(setpoint_text(settings, reading, 2), "");
    // A negative set-point counts as none.
    reading.set_voltage = -1;
    EXPECT_EQ(setpoint_text(settings, reading, 0), "");

    // A stale reading keeps its numbers but shows dashes and no set-points.
    Reading old = test::stale_reading(5.0, 1.0);
    // The set-point is filled in so that its empty text below can come only from the reading's
    // age.
    old.set_voltage = 12;
    EXPECT_EQ(tile_value_text(settings, old, 0), "— V");
    EXPECT_EQ(tile_value_text(settings, old, 2), "— W");
    EXPECT_EQ(setpoint_text(settings, old, 0), "");
    // The current limit was shown above for this same reading, so the switch alone empties it.
    settings.show_setpoints = false;
    EXPECT_EQ(setpoint_text(settings, reading, 1), "");
}

// While inheriting in bridge mode, the reading's auto_units overrides the units setting, even
// though that is on.
TEST(RenderValues, AutomaticUnitsComeFromTheAppWhenInherited) {
    auto settings = host_settings([](obs_data_t* d) {
        obs_data_set_string(d, "mode", "bridge");
        obs_data_set_bool(d, "inherit", true);
        obs_data_set_bool(d, "units", true);
    });
    Reading reading = test::fresh_reading(5.0, 0.5);
    reading.auto_units = false;
    EXPECT_EQ(tile_value_text(settings, reading, 1), "0.500 A");
    settings.inherit = false;
    EXPECT_EQ(tile_value_text(settings, reading, 1), "500 mA");
}

// The size is scaled by box over natural width, 40 * 278.67 / 400 = 27.867, with a floor of 10. A
// size already below the floor is kept, not raised to it.
TEST(RenderValues, ShrinkRule) {
    EXPECT_FLOAT_EQ(fitted_text_size(13, 80, 100), 13);  // fits: unchanged
    EXPECT_NEAR(fitted_text_size(40, 400, 278.67f), 27.867, 0.001);
    EXPECT_FLOAT_EQ(fitted_text_size(40, 400, 80), 10);  // never below 10
    EXPECT_FLOAT_EQ(fitted_text_size(10, 400, 80), 10);  // 10 is never shrunk
    EXPECT_FLOAT_EQ(fitted_text_size(8, 400, 80), 8);
}

// Scaling the size by box width over natural width assumes widths scale in
// proportion; hinted glyphs do not, and a value that came out a pixel too wide
// lost its unit to the ellipsis ("5.4321…" for "5.4321 A").
TEST(RenderValues, ShrunkTextFitsItsBoxWhole) {
    // Text is only measured here, so a tiny buffer will do.
    PixelBuffer pixels(4, 4);
    Canvas canvas(pixels);
    Surface surface{canvas};
    const FontChoice fonts[] = {{"Segoe UI", 58, true, false},
                                {"Segoe UI", 40, false, false},
                                {"DejaVu Sans Mono", 80, true, true},
                                {"DejaVu Serif", 160, false, false}};
    const char* texts[] = {"5.4321 A", "12.000 V", "0.48210 A", "Napięcie zadane 30.00 V"};
    int overflows = 0;
    std::string first;
    for (const FontChoice& font : fonts)
        for (const char* text : texts)
            for (float box = 60; box < 400; box += 4.3f) {
                const float size = size_in_box(surface, font, text, box);
                FontChoice drawn = font;
                drawn.size = size;
                // At the smallest size a text may still be wider than its box, so those cases are
                // not counted. The increment stands last in the condition, so it counts real
                // overflows only, and the first one is kept for the message.
                if (size > smallest_text_size && measure_text_line(drawn, text) > box && overflows++ == 0)
                    first = font.face + " " + text + " in " + std::to_string(box) + " px at " +
                            std::to_string(size) + " px";
            }
    EXPECT_EQ(overflows, 0) << "first: " << first;
}

}  // namespace
}  // namespace tensimo
