#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "render/fast/band_raster.hpp"

namespace tensimo {
namespace {

constexpr int grid_width = 100;
constexpr int grid_height = 60;

// The exact coverage of the bands over a 100 × 60 grid, worked out column by column.
struct Grid {
    std::vector<float> values = std::vector<float>(grid_width * grid_height, 0.0f);
    float at(int x, int y) const { return values[static_cast<std::size_t>(y * grid_width + x)]; }
};

Grid covered(std::span<const Band> bands, ColumnScratch& scratch) {
    Grid grid;
    for (int x = 0; x < grid_width; ++x) {
        const RowRange rows = column_cover(bands, x, {0, grid_height}, scratch);
        for (int y = rows.first; y < rows.last; ++y)
            grid.values[static_cast<std::size_t>(y * grid_width + x)] =
                scratch.cover[static_cast<std::size_t>(y - rows.first)];
    }
    return grid;
}

Grid covered(std::span<const Band> bands) {
    ColumnScratch scratch;
    return covered(bands, scratch);
}

float total(const Grid& grid) { return std::accumulate(grid.values.begin(), grid.values.end(), 0.0f); }

Grid stroked(const std::vector<PointF>& points, float width, int per_pixel) {
    Band band;
    stroke_band(points, width, per_pixel, 0, grid_width, band);
    return covered({&band, 1});
}

// A straight stroke's pixels are covered by exactly the area of the stroke in them.
TEST(RenderBand, StraightStrokeCoversItsExactArea) {
    const Grid flat = stroked({{10, 20.5f}, {50, 20.5f}}, 2, 8);
    EXPECT_NEAR(total(flat), 80, 0.01);
    EXPECT_NEAR(flat.at(30, 19), 0.5, 1e-4);
    EXPECT_NEAR(flat.at(30, 20), 1.0, 1e-4);
    EXPECT_NEAR(flat.at(30, 21), 0.5, 1e-4);
    EXPECT_EQ(flat.at(30, 22), 0);
    EXPECT_EQ(flat.at(9, 20), 0);   // flat ends: nothing before the first point
    EXPECT_EQ(flat.at(50, 20), 0);  // nor after the last

    // A slanted stroke: area still length × width, its edges crossing rows
    // within columns, at the graph's smooth sampling as at a finer one.
    for (const int per_pixel : {4, 16}) {
        const Grid slanted = stroked({{10, 10}, {40, 50}}, 2, per_pixel);
        EXPECT_NEAR(total(slanted), 50 * 2, 0.3) << per_pixel << " samples a pixel";
    }
}

// A sharp corner adds the round wedge on its outer side; the inner side is not counted twice.
TEST(RenderBand, CornerAddsItsRoundJoinOnce) {
    const Grid corner = stroked({{10, 40}, {30, 10}, {50, 40}}, 2, 16);
    const float legs = 2 * std::hypot(20.0f, 30.0f) * 2;
    EXPECT_GT(total(corner), legs - 4);  // the legs overlap inside the corner
    EXPECT_LT(total(corner), legs + 2);
    EXPECT_GT(corner.at(30, 9), 0.5);  // above the tip: the join
    for (float value : corner.values)
        EXPECT_LE(value, 1.0001f);
}

TEST(RenderBand, NothingOutsideTheCoverageNorFromBadPoints) {
    Band band;
    stroke_band(
        std::vector<PointF>{
            {-50.0f, -1e9f}, {20.0f, 1e9f}, {std::numeric_limits<float>::quiet_NaN(), 5}, {90.0f, 30.0f}},
        2, 8, 0, grid_width, band);
    for (float value : covered({&band, 1}).values)
        EXPECT_TRUE(value >= 0 && value <= 1.0001f);

    stroke_band(std::vector<PointF>{{5.0f, 5.0f}}, 2, 8, 0, 100, band);
    EXPECT_TRUE(band.top.empty());
    EXPECT_EQ(band_rows(band, 0, 60).first, band_rows(band, 0, 60).last);
}

// Bands meeting in a column add up; what one column leaves in the working
// storage never shows in the next.
TEST(RenderBand, BandsAddUpAndColumnsStartClean) {
    std::vector<Band> bands(3);
    stroke_band(std::vector<PointF>{{10, 20.5f}, {50, 20.5f}}, 2, 4, 0, grid_width, bands[0]);
    stroke_band(std::vector<PointF>{{30, 40.25f}, {70, 40.25f}}, 2, 4, 0, grid_width, bands[1]);
    // Lying exactly on row boundaries, from a coarser sampling.
    stroke_band(std::vector<PointF>{{40, 5}, {80, 5}}, 2, 1, 0, grid_width, bands[2]);
    const Grid all = covered(bands);
    EXPECT_NEAR(total(all), 80 + 80 + 80, 0.05);
    EXPECT_NEAR(all.at(45, 20), 1.0, 1e-4);
    EXPECT_NEAR(all.at(45, 39), 0.75, 1e-4);
    EXPECT_NEAR(all.at(45, 41), 0.25, 1e-4);
    EXPECT_NEAR(all.at(45, 4), 1.0, 1e-4);
    EXPECT_NEAR(all.at(45, 5), 1.0, 1e-4);
    EXPECT_EQ(all.at(45, 3), 0);
    EXPECT_EQ(all.at(45, 6), 0);

    // The same band twice counts twice.
    const Band twice[] = {bands[0], bands[0]};
    EXPECT_NEAR(covered(twice).at(30, 20), 2.0, 1e-4);

    // Reused working storage gives what fresh storage gives.
    ColumnScratch scratch;
    covered(bands, scratch);
    for (const Band& band : bands)
        EXPECT_EQ(covered({&band, 1}, scratch).values, covered({&band, 1}).values);
}

}  // namespace
}  // namespace tensimo
