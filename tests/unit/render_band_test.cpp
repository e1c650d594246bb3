#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "render/band_raster.hpp"

namespace tensimo {
namespace {

float total(const Coverage& coverage) {
    return std::accumulate(coverage.values.begin(), coverage.values.end(), 0.0f);
}

float at(const Coverage& coverage, int x, int y) { return coverage.row(y - coverage.y)[x - coverage.x]; }

Coverage stroked(const std::vector<PointF>& points, float width, int per_pixel) {
    Band band;
    stroke_band(points, width, per_pixel, 0, 100, band);
    Coverage coverage;
    coverage.reset(0, 0, 100, 60);
    add_band(band, coverage);
    return coverage;
}

// A straight stroke's pixels are covered by exactly the area of the stroke in them.
TEST(RenderBand, StraightStrokeCoversItsExactArea) {
    const Coverage flat = stroked({{10, 20.5f}, {50, 20.5f}}, 2, 8);
    EXPECT_NEAR(total(flat), 80, 0.01);
    EXPECT_NEAR(at(flat, 30, 19), 0.5, 1e-4);
    EXPECT_NEAR(at(flat, 30, 20), 1.0, 1e-4);
    EXPECT_NEAR(at(flat, 30, 21), 0.5, 1e-4);
    EXPECT_EQ(at(flat, 30, 22), 0);
    EXPECT_EQ(at(flat, 9, 20), 0);   // flat ends: nothing before the first point
    EXPECT_EQ(at(flat, 50, 20), 0);  // nor after the last

    // A slanted stroke: area still length × width.
    const Coverage slanted = stroked({{10, 10}, {40, 50}}, 2, 16);
    EXPECT_NEAR(total(slanted), 50 * 2, 0.3);
}

// A sharp corner adds the round wedge on its outer side; the inner side is not counted twice.
TEST(RenderBand, CornerAddsItsRoundJoinOnce) {
    const Coverage corner = stroked({{10, 40}, {30, 10}, {50, 40}}, 2, 16);
    const float legs = 2 * std::hypot(20.0f, 30.0f) * 2;
    EXPECT_GT(total(corner), legs - 4);  // the legs overlap inside the corner
    EXPECT_LT(total(corner), legs + 2);
    EXPECT_GT(at(corner, 30, 9), 0.5);  // above the tip: the join
    for (float value : corner.values)
        EXPECT_LE(value, 1.0001f);
}

TEST(RenderBand, NothingOutsideTheCoverageNorFromBadPoints) {
    Band band;
    stroke_band(
        std::vector<PointF>{
            {-50.0f, -1e9f}, {20.0f, 1e9f}, {std::numeric_limits<float>::quiet_NaN(), 5}, {90.0f, 30.0f}},
        2, 8, 0, 100, band);
    Coverage coverage;
    coverage.reset(0, 0, 100, 60);
    add_band(band, coverage);
    for (float value : coverage.values)
        EXPECT_TRUE(value >= 0 && value <= 1.0001f);

    stroke_band(std::vector<PointF>{{5.0f, 5.0f}}, 2, 8, 0, 100, band);
    EXPECT_TRUE(band.top.empty());
    EXPECT_EQ(band_rows(band, 0, 60).first, band_rows(band, 0, 60).last);
}

// The rows a filled region covers whole are the ones every column of the band
// has entirely: from below the curve's lowest point to the region's bottom.
TEST(RenderBand, WholeRowsLieBelowTheLowestPointOfTheCurve) {
    Band band;
    fill_below_band(std::vector<PointF>{{-5, 10.5f}, {50, 30.2f}, {120, 12}}, 45.5f, 2, 0, 100, band);
    const RowRange whole = whole_rows(band, 0, 60);
    EXPECT_EQ(whole.first, 31);
    EXPECT_EQ(whole.last, 45);
    Coverage coverage;
    coverage.reset(0, 0, 100, 60);
    add_band(band, coverage);
    for (int y = whole.first; y < whole.last; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_NEAR(at(coverage, x, y), 1.0f, 1e-5f) << x << "," << y;
    EXPECT_LT(at(coverage, 50, 30), 1.0f);
    EXPECT_EQ(whole_rows(band, 0, 40).last, 40);  // clamped to the rows asked for

    // The rows reached within a block of columns, around the lowest point.
    EXPECT_EQ(band_rows(band, 0, 60).first, 12);
    EXPECT_EQ(band_rows(band, 0, 60, 48, 52).first, 29);
    EXPECT_EQ(band_rows(band, 0, 60, 48, 52).last, 46);

    // A curve that does not reach across leaves columns empty: no row is whole.
    fill_below_band(std::vector<PointF>{{20, 10}, {60, 12}}, 45.5f, 2, 0, 100, band);
    const RowRange none = whole_rows(band, 0, 60);
    EXPECT_GE(none.first, none.last);
}

}  // namespace
}  // namespace tensimo
