/*
 * Composes whole frames and compares them to check that the optional front-panel items (regulation
 * marks, energy line, trip text, supply details) appear in their own place and nowhere else. Most
 * checks draw two frames from the same settings, with readings that differ only in the reported
 * value under test, so a differing pixel comes from that item. The differing pixels are gathered
 * into blocks and matched against boxes computed from the frame geometry. Wording, units and
 * rounding are checked on the text functions directly, without drawing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/look/colors.hpp"
#include "render/look/compose.hpp"
#include "render/look/front_panel_marks.hpp"
#include "render_support.hpp"

namespace tensimo {
namespace {

using test::argb_at;

// Side in pixels of the squares in which frames are compared. A block counts as in place as soon
// as it overlaps a box, so boxes are enforced to block precision: for one covering rows 18 to 39,
// changes anywhere in rows 16 to 47 pass.
constexpr int block = 16;

struct Look {
    const char* skin;
    const char* layout;
};
const std::vector<Look> every_look = {{"DarkPremium", "combined"}, {"DarkPremium", "tiles"},
                                      {"DarkPremium", "graph"},    {"Classic", "combined"},
                                      {"Classic", "tiles"},        {"Classic", "graph"}};

SourceSettings settings_of(const Look& look, const std::vector<const char*>& switched_on) {
    return test::host_settings([&](obs_data_t* d) {
        obs_data_set_string(d, "skin", look.skin);
        obs_data_set_string(d, "layout", look.layout);
        for (const char* name : switched_on)
            obs_data_set_bool(d, name, true);
    });
}

// The history arguments and the phase are the same for each frame, which leaves the settings and
// the reading as the only inputs that vary between two calls.
PixelBuffer frame_of(const SourceSettings& settings, const Reading& reading) {
    return compose_frame({settings, reading, test::wavy_history(300, 30)}, LayerMode::Full, 0.25);
}

// What a supply reports on the front panel, all of it.
Reading reporting_reading() {
    Reading r = test::fresh_reading(11.5, 2.0);
    // Filled by position, so the values must keep the order of the panel's members: regulation,
    // protection, temperature, input voltage, charge in Ah, energy in Wh. The texts expected
    // further down are worked out from these numbers.
    r.panel = {Regulation::cc, Protection::none, 34.0, 24.05, 0.4375, 5.03};
    return r;
}

// The blocks of two frames of one size in which any pixel differs.
std::vector<RectF> blocks_off(const PixelBuffer& a, const PixelBuffer& b) {
    std::vector<RectF> off;
    // The bounds come from the first frame alone, so both must have the same size. Blocks at the
    // right and bottom edges are scanned only as far as the frame goes, but are still reported as
    // 16 by 16.
    for (int top = 0; top < a.height; top += block)
        for (int left = 0; left < a.width; left += block) {
            bool differs = false;
            for (int y = top; y < std::min(top + block, a.height) && !differs; ++y)
                for (int x = left; x < std::min(left + block, a.width) && !differs; ++x)
                    differs = argb_at(a, x, y) != argb_at(b, x, y);
            if (differs)
                off.push_back({static_cast<float>(left), static_cast<float>(top), block, block});
        }
    return off;
}

// The comparisons are strict, so rectangles that merely share an edge do not overlap: a block
// ending at x = 16 misses a box starting there.
bool overlaps(RectF a, RectF b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Every block that differs lies on one of the boxes, and each box has one.
void expect_changes_only_in(const PixelBuffer& with, const PixelBuffer& without,
                            const std::vector<RectF>& boxes, const std::string& what) {
    // A failed assertion returns from this helper before any pixels are compared, but the calling
    // test carries on with its next case.
    ASSERT_EQ(with.height, without.height) << what;
    const std::vector<RectF> off = blocks_off(with, without);
    for (const RectF& b : off)
        EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [&](RectF box) { return overlaps(b, box); }))
            << what << ": a change outside its place, block at " << b.x << "," << b.y;
    for (const RectF& box : boxes)
        EXPECT_TRUE(std::any_of(off.begin(), off.end(), [&](RectF b) { return overlaps(b, box); }))
            << what << ": nothing drawn at " << box.x << "," << box.y;
}

bool has_color_near(const PixelBuffer& frame, RectF box, std::uint32_t color) {
    // One matching pixel is enough. The tolerance of 2 per channel leaves room for rounding when
    // colours are blended.
    for (int y = static_cast<int>(box.y); y < static_cast<int>(box.y + box.h); ++y)
        for (int x = static_cast<int>(box.x); x < static_cast<int>(box.x + box.w); ++x)
            if (test::largest_channel_difference(argb_at(frame, x, y), color) <= 2)
                return true;
    return false;
}

// The reference is drawn in the same run from a reading without panel values, not loaded from a
// stored image. It therefore shows that the reported values have no effect while their settings
// are off, not that the look itself is unchanged.
TEST(RenderFrontPanel, DefaultsDrawTodaysFramesWhateverTheSupplyReports) {
    Reading plain = test::fresh_reading(11.5, 2.0);
    for (const Look& look : every_look) {
        for (const bool status : {false, true}) {
            SCOPED_TRACE(std::string(look.skin) + " " + look.layout + (status ? " with status" : ""));
            // The empty list has to spell out its element type, as there is nothing to deduce it
            // from; both branches must give the same vector type.
            const SourceSettings defaults =
                settings_of(look, status ? std::vector{"show_status"} : std::vector<const char*>{});
            const PixelBuffer today = frame_of(defaults, plain);
            EXPECT_EQ(frame_of(defaults, reporting_reading()).bytes, today.bytes);
            // Switched on, the marks and details of a supply that reports nothing draw nothing.
            const SourceSettings switched_on = settings_of(
                look, status ? std::vector{"show_status", "show_regulation", "show_supply_details"}
                             : std::vector{"show_regulation", "show_supply_details"});
            EXPECT_EQ(frame_of(switched_on, plain).bytes, today.bytes);
        }
    }
}

TEST(RenderFrontPanel, RegulationMarkOnBothTilesTheActiveOneInItsAccent) {
    for (const Look& look : every_look) {
        if (std::string(look.layout) == "graph")
            continue;
        SCOPED_TRACE(std::string(look.skin) + " " + look.layout);
        const SourceSettings s = settings_of(look, {"show_regulation"});
        const FrameGeometry g = frame_geometry(s, reporting_reading());
        // The box is 34 pixels wide and starts 46 before the tile's right edge, which leaves 12
        // pixels between them.
        const auto mark_box = [&](int tile) {
            const RectF t = tile_rect(g, tile);
            return RectF{t.x + t.w - 46, 18, 34, 22};
        };
        // The baseline differs from the marked frames in its regulation alone, so the other panel
        // values cancel out.
        Reading unknown = reporting_reading();
        unknown.panel.regulation = Regulation::unknown;
        const PixelBuffer without = frame_of(s, unknown);
        const auto accents = accent_colors(s, unknown);
        for (const Regulation r : {Regulation::cc, Regulation::cv}) {
            Reading reading = reporting_reading();
            reading.panel.regulation = r;
            const PixelBuffer with = frame_of(s, reading);
            // Both boxes must change for either regulation: the inactive mark is drawn too, only
            // not in its accent.
            expect_changes_only_in(with, without, {mark_box(0), mark_box(1)}, regulation_name(r));
            const bool cc = r == Regulation::cc;
            // Comparing with a bool checks absence as well as presence: under cc the current tile
            // must show its accent and the voltage tile must not, and under cv the reverse.
            EXPECT_EQ(has_color_near(with, mark_box(1), accents[channel_current]), cc) << regulation_name(r);
            EXPECT_EQ(has_color_near(with, mark_box(0), accents[channel_voltage]), !cc) << regulation_name(r);
        }
        // A stale reading's regulation may no longer hold: no mark.
        Reading stale = reporting_reading();
        // Ten seconds old, in nanoseconds. Staleness may alter other parts of the frame, so the
        // reference is a copy with the same timestamp and unknown regulation.
        stale.sampled_at = steady_now() - 10'000'000'000;
        Reading stale_unknown = stale;
        stale_unknown.panel.regulation = Regulation::unknown;
        EXPECT_EQ(frame_of(s, stale).bytes, frame_of(s, stale_unknown).bytes);
    }
}

TEST(RenderFrontPanel, EnergyLineUnderThePowerTileInAutoUnits) {
    for (const Look& look : every_look) {
        if (std::string(look.layout) == "graph")
            continue;
        SCOPED_TRACE(std::string(look.skin) + " " + look.layout);
        const SourceSettings s = settings_of(look, {"show_energy"});
        const FrameGeometry g = frame_geometry(s, reporting_reading());
        EXPECT_EQ(g.tile_h, frame_geometry(settings_of(look, {"show_setpoints"}), reporting_reading()).tile_h)
            << "the line takes the row the set-points take";
        const RectF power = tile_rect(g, 2);
        Reading nothing = reporting_reading();
        nothing.panel.charge_ah = nothing.panel.energy_wh = std::nullopt;
        expect_changes_only_in(frame_of(s, reporting_reading()), frame_of(s, nothing),
                               {{power.x + 16, power.h - 20, power.w - 32, 24}}, "energy line");
    }
    const SourceSettings s =
        test::host_settings([](obs_data_t* d) { obs_data_set_bool(d, "show_energy", true); });
    Reading r = reporting_reading();
    // Below 1 Ah the charge is given in whole mAh, with halves rounded up: 0.4375 Ah is 437.5 mAh,
    // shown as 438.
    EXPECT_EQ(energy_text(s, r), "438 mAh · 5.030 Wh");
    r.panel.charge_ah = 1.25;
    r.panel.energy_wh = 0.0125;
    // Charge and energy choose their units separately: 1.25 stays in Ah, while 0.0125 Wh is 12.5
    // mWh and becomes 13.
    EXPECT_EQ(energy_text(s, r), "1.250 Ah · 13 mWh");
}

TEST(RenderFrontPanel, TripIsExplainedInTheStatusStripEvenWithTheStripOff) {
    for (const Look& look : every_look) {
        SCOPED_TRACE(std::string(look.skin) + " " + look.layout);
        const SourceSettings s = settings_of(look, {});
        Reading off = reporting_reading();
        // Off in both readings, so that the protection is the only difference between the two
        // frames.
        off.output_on = false;
        off.panel.protection = Protection::none;
        Reading tripped = off;
        tripped.panel.protection = Protection::ocp;
        const FrameGeometry plain = frame_geometry(s, off);
        const FrameGeometry explained = frame_geometry(s, tripped);
        EXPECT_EQ(explained.status_h, 28);
        // The strip's 28 pixels push the graph down by as much, so below the tiles the two frames
        // no longer line up and only the rows above the strip can be compared directly.
        EXPECT_EQ(explained.graph_top, plain.graph_top + 28);
        const PixelBuffer without = frame_of(s, off);
        const PixelBuffer with = frame_of(s, tripped);
        // The tiles stay as they were; the strip under them holds the text.
        const int strip_top = plain.tile_h + 12;
        // Copies whole rows from first up to but not including last; the stride is the number of
        // bytes per row.
        const auto rows = [&](const PixelBuffer& f, int first, int last) {
            const auto at = [&](int row) {
                return f.bytes.begin() + static_cast<std::ptrdiff_t>(f.stride()) * row;
            };
            return std::vector<std::uint8_t>(at(first), at(last));
        };
        EXPECT_EQ(rows(with, 0, strip_top), rows(without, 0, strip_top));
        bool inked = false;
        // The top byte is alpha, so the first pixel that is not fully transparent counts as ink
        // and ends the search.
        for (int y = strip_top; y < strip_top + 24 && !inked; ++y)
            for (int x = 26; x < 400 && !inked; ++x)
                inked = (argb_at(with, x, y) >> 24) != 0;
        EXPECT_TRUE(inked) << "the trip's text";
    }
}

TEST(RenderFrontPanel, SupplyDetailsFollowTheStatusLine) {
    const SourceSettings s = test::host_settings([](obs_data_t* d) {
        obs_data_set_bool(d, "show_status", true);
        obs_data_set_bool(d, "show_supply_details", true);
        // The language is fixed because the expected text contains a word, "Input".
        obs_data_set_string(d, "language", "en");
    });
    Reading r = reporting_reading();
    // Each detail brings its own leading separator, so the text can be appended to the status line
    // as it is, and a missing value leaves no stray dot behind.
    EXPECT_EQ(supply_details_text(s, r), " · Input 24.05 V · 34 °C");
    r.panel.temperature_c = -3.0;
    r.panel.input_voltage_v.reset();
    EXPECT_EQ(supply_details_text(s, r), " · -3 °C");
    Reading none = reporting_reading();
    none.panel.temperature_c = none.panel.input_voltage_v = std::nullopt;
    EXPECT_EQ(supply_details_text(s, none), "");
    const int strip_top = frame_geometry(s, r).tile_h + 12;
    expect_changes_only_in(frame_of(s, reporting_reading()), frame_of(s, none),
                           {{26, static_cast<float>(strip_top), 820, 24}}, "details");
}

}  // namespace
}  // namespace tensimo
