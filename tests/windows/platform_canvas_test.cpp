// The GDI+ canvas: colours land premultiplied where they should, gradients run
// corner to corner, clips hold, text stays in its box and is cut with an
// ellipsis, and straight-alpha pictures are written as PNG files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/canvas.hpp"

namespace tensimo {
namespace {

std::uint32_t pixel(const PixelBuffer& buffer, int x, int y) {
    // Rows follow each other without padding, four bytes a pixel in the order blue, green, red,
    // alpha; the result reads as 0xAARRGGBB. x and y must lie inside the buffer.
    const std::uint8_t* p = buffer.bytes.data() + (static_cast<std::size_t>(y) * buffer.width + x) * 4;
    return static_cast<std::uint32_t>(p[3]) << 24 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[1]) << 8 | p[0];
}

// Pixels with any ink in the rectangle [x0, x1) × [y0, y1).
int inked(const PixelBuffer& buffer, int x0, int y0, int x1, int y1) {
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            count += (pixel(buffer, x, y) >> 24) != 0 ? 1 : 0;
    return count;
}

TEST(WindowsCanvas, SolidFillsArePremultipliedAndStayInTheirRectangle) {
    PixelBuffer buffer(40, 30);
    {
        Canvas canvas(buffer);
        ASSERT_TRUE(canvas.ok());
        canvas.fill_rect({10, 5, 20, 10}, Paint::solid(0xFF3366CC));
        canvas.fill_rect({0, 20, 40, 10}, Paint::solid(0x80FF0000));
    }
    // The fill covers x 10 to 29 and y 5 to 14, the far edges 30 and 15 being exclusive, so both
    // corner pixels inside are full and their neighbours outside stay empty.
    EXPECT_EQ(pixel(buffer, 10, 5), 0xFF3366CCu);
    EXPECT_EQ(pixel(buffer, 29, 14), 0xFF3366CCu);
    EXPECT_EQ(pixel(buffer, 9, 5), 0u);
    EXPECT_EQ(pixel(buffer, 30, 14), 0u);
    EXPECT_EQ(pixel(buffer, 10, 15), 0u);
    const std::uint32_t half_red = pixel(buffer, 20, 25);
    EXPECT_EQ(half_red >> 24, 0x80u);
    // Red 255 at alpha 128 is stored as 255 × 128 / 255 = 128; straight alpha would leave 255
    // here. One step is allowed for rounding.
    EXPECT_NEAR(static_cast<int>((half_red >> 16) & 0xFF), 0x80, 1);  // premultiplied
    EXPECT_EQ(half_red & 0xFFFF, 0u);
}

TEST(WindowsCanvas, DiagonalGradientRunsFromCornerToCorner) {
    PixelBuffer buffer(64, 32);
    {
        Canvas canvas(buffer);
        const RectF box{0, 0, 64, 32};
        canvas.fill_rect(box, Paint::diagonal(box, 0xFF000000, 0xFFFFFFFF));
    }
    const auto red = [&](int x, int y) { return static_cast<int>((pixel(buffer, x, y) >> 16) & 0xFF); };
    EXPECT_LT(red(0, 0), 16);
    EXPECT_GT(red(63, 31), 239);
    // The other diagonal's corners share the middle colour.
    EXPECT_NEAR(red(63, 0), 128, 12);
    // A box twice as wide as high tells the two kinds of gradient apart: with colour lines at
    // right angles to the diagonal, the top right would be about 204 and the bottom left about 51
    // instead of both near 128.
    EXPECT_NEAR(red(0, 31), 128, 12);
    EXPECT_NEAR(red(63, 0), red(0, 31), 6);
}

TEST(WindowsCanvas, ClipsNestAndPopBack) {
    PixelBuffer buffer(40, 40);
    {
        Canvas canvas(buffer);
        canvas.push_clip(RectF{0, 0, 20, 40});
        Path round;
        round.arc({0, 0, 40, 40}, 0, 360);
        round.close();
        canvas.push_clip(round);
        canvas.fill_rect({0, 0, 40, 40}, Paint::solid(0xFF00FF00));
        canvas.pop_clip();
        canvas.pop_clip();
        // This square lies outside both the rectangle and the circle, so it shows only if each pop
        // undid its own push.
        canvas.fill_rect({36, 36, 4, 4}, Paint::solid(0xFF0000FF));
    }
    EXPECT_EQ(pixel(buffer, 15, 20), 0xFF00FF00u);  // inside both
    // Inside the circle but right of x = 20, so an inner clip that replaced the outer one instead
    // of intersecting it would paint this pixel.
    EXPECT_EQ(pixel(buffer, 25, 20), 0u);           // outside the rectangle
    EXPECT_EQ(pixel(buffer, 1, 1), 0u);             // outside the circle
    EXPECT_EQ(pixel(buffer, 38, 38), 0xFF0000FFu);  // after both clips are gone
}

TEST(WindowsCanvas, PathsWithCurvesAndArcsFillWithTheWindingRule) {
    PixelBuffer buffer(50, 50);
    {
        Canvas canvas(buffer);
        Path shape;  // two overlapping squares drawn the same way round: no hole
        shape.move_to({5, 5});
        shape.line_to({35, 5});
        shape.line_to({35, 35});
        shape.line_to({5, 35});
        shape.close();
        shape.move_to({15, 15});
        shape.line_to({45, 15});
        // The control points all lie on x = 45, so the curve runs as a straight edge and the
        // second figure stays a square.
        shape.curve_to({45, 25}, {45, 35}, {45, 45});
        shape.line_to({15, 45});
        shape.close();
        canvas.fill_path(shape, Paint::solid(0xFFFFFFFF));
    }
    // This point is in both squares: its winding number is 2, which fills it, while the even-odd
    // rule would leave a hole.
    EXPECT_EQ(pixel(buffer, 25, 25), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(buffer, 40, 40), 0xFFFFFFFFu);
    // Within the bounds of the whole shape but in neither square.
    EXPECT_EQ(pixel(buffer, 40, 8), 0u);
}

TEST(WindowsCanvas, TextStaysInItsBoxAndLongTextEndsInAnEllipsis) {
    const FontChoice font{"Segoe UI", 20, true, false};
    // A face that is not installed must still resolve to some family name.
    EXPECT_FALSE(resolve_font_family("No Such Face Anywhere").empty());
    const float short_width = measure_text_line(font, "12.34 V");
    const float long_width = measure_text_line(font, "12.34 V and a great deal more text after it");
    EXPECT_GT(short_width, 20);
    EXPECT_GT(long_width, 3 * short_width);

    PixelBuffer buffer(200, 60);
    {
        Canvas canvas(buffer);
        // The box is only as wide as the first seven characters, less than a third of the whole
        // line, so the text has to be cut.
        canvas.draw_text_line(font, "12.34 V and a great deal more text after it", {10, 10, short_width, 30},
                              0xFFFFFFFF);
    }
    EXPECT_GT(inked(buffer, 10, 10, 10 + static_cast<int>(short_width), 40), 30);
    EXPECT_EQ(inked(buffer, 0, 0, 200, 10), 0);
    // The box ends at 10 + short_width, usually inside a pixel column; adding 11 to the truncated
    // width starts the check at the first column wholly past that edge.
    EXPECT_EQ(inked(buffer, static_cast<int>(short_width) + 11, 0, 200, 60), 0);
    EXPECT_EQ(inked(buffer, 0, 0, 10, 60), 0);
}

// Cut where the start with an ellipsis after it still fits: the same pixels as
// that shorter line drawn whole (GDI+ under Wine trims without an ellipsis, so
// this holds only if the canvas cuts the line itself).
TEST(WindowsCanvas, TooLongLineIsItsLongestFittingStartAndAnEllipsis) {
    const FontChoice font{"Segoe UI", 18, false, false};
    // The escapes are UTF-8 bytes. The literal is split after \x99 because the following "c" is a
    // hex digit and would be read as part of the escape.
    const std::string text =
        "Napi\xC4\x99"
        "cie 12.345 V \xF0\x9F\x98\x80 and more after it";
    // The cuts fall inside the number, just before the four-byte character, of which no part may
    // then show, and after a single letter.
    for (const std::string shown : {"Napi\xC4\x99"
                                    "cie 1\xE2\x80\xA6",
                                    "Napi\xC4\x99"
                                    "cie 12.345 V \xE2\x80\xA6",
                                    "N\xE2\x80\xA6"}) {
        // Half a pixel of slack keeps rounding from pushing the expected line out of its own box,
        // without making room for another character.
        const float width = measure_text_line(font, shown) + 0.5f;
        PixelBuffer cut(240, 40), whole(240, 40);
        {
            Canvas canvas(cut);
            canvas.draw_text_line(font, text, {4, 4, width, 30}, 0xFFFFFFFF);
        }
        {
            Canvas canvas(whole);
            canvas.draw_text_line(font, shown, {4, 4, width, 30}, 0xFFFFFFFF);
        }
        // Two blank buffers would also compare equal, so the reference must first be seen to hold
        // ink.
        EXPECT_GT(inked(whole, 0, 0, 240, 40), 10) << shown;
        EXPECT_TRUE(cut.bytes == whole.bytes) << shown;
    }
}

TEST(WindowsCanvas, DirectPixelsAndCopiesReachTheBuffer) {
    PixelBuffer buffer(8, 8), patch(2, 2);
    for (std::size_t i = 0; i < patch.bytes.size(); ++i)
        patch.bytes[i] = 0xFF;
    {
        Canvas canvas(buffer);
        canvas.fill_rect({0, 0, 8, 8}, Paint::solid(0xFF102030));
        canvas.copy_pixels(patch, 6, 6);
        // Only the patch's last pixel, (1, 1), falls inside the buffer and lands on (0, 0); the
        // rest is cut off at the edges, so (1, 1) of the buffer keeps the fill. The patch is
        // opaque white, so blending and plain copying give the same value.
        canvas.draw_pixels(patch, -1, -1);
    }
    EXPECT_EQ(pixel(buffer, 7, 7), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(buffer, 0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(pixel(buffer, 1, 1), 0xFF102030u);
}

TEST(WindowsCanvas, SavesStraightAlphaPng) {
    PixelBuffer straight(3, 2);
    for (std::size_t i = 0; i < straight.bytes.size(); i += 4) {
        straight.bytes[i] = 0x20;
        straight.bytes[i + 1] = 0x40;
        straight.bytes[i + 2] = 0x80;
        // Red 0x80 at alpha 0x80 is half-strength red in straight alpha; read as premultiplied,
        // the same bytes would mean full red.
        straight.bytes[i + 3] = 0x80;
    }
    const std::string path = "tensimo-canvas-test.png";
    ASSERT_TRUE(save_png(straight, path));
    std::FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    unsigned char signature[8] = {};
    EXPECT_EQ(std::fread(signature, 1, 8, file), 8u);
    std::fclose(file);
    // The file is removed before the letters are checked, and a short read does not stop the test,
    // so neither leaves it behind.
    std::remove(path.c_str());
    EXPECT_EQ(signature[1], 'P');
    EXPECT_EQ(signature[2], 'N');
    EXPECT_EQ(signature[3], 'G');
    // A buffer without pixels must be refused.
    EXPECT_FALSE(save_png(PixelBuffer{}, path));
}

}  // namespace
}  // namespace tensimo
