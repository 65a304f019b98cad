/*
 * Checks the software drawing of antialiased shapes into a 32-bit premultiplied pixel buffer, and
 * the placing, shortening and drawing of text on top of it. A Buffer owns the memory, its canvas
 * draws into it, and pixel() reads the result back. The shape tests go from hand-picked pixels to
 * the amount of work done, and then to a comparison of whole images with distance formulas written
 * out here. The text tests check placement and cutting as plain functions first. The last group
 * installs its own font in a process-wide slot, which its fixture resets after each test.
 */
#include "ui/overlay/overlay_canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "ui/overlay/overlay_text.h"

namespace {

// The member order matters: members are initialised in declaration order, bytes is sized from
// stride, and canvas takes the pointer from bytes. Anything that reallocates bytes would leave the
// canvas with a stale pointer.
struct Buffer {
    // Four bytes a pixel plus optional padding: a width of 10 with extraStride 8 gives rows of 48
    // bytes.
    Buffer(int w, int h, int extraStride = 0)
        : stride(w * 4 + extraStride), bytes(static_cast<size_t>(stride) * h, 0), canvas(bytes.data(), w, h, stride) {}
    int stride;
    std::vector<uint8_t> bytes;
    OverlayCanvas canvas;
};

uint32_t alpha_of(uint32_t bgra) { return bgra >> 24; }

TEST(OverlayCanvas, OpaqueFillCoversTheInsideAndLeavesTheOutsideTransparent) {
    Buffer b(64, 64);
    // The arguments are left, top, width and height: centre (32, 32), radius 20. Pixel (32, 13) is
    // 19 from the centre, (32, 10) is 22, and (13, 13) is about 26.9.
    b.canvas.fill_ellipse(12, 12, 40, 40, 0xFF204080);
    EXPECT_EQ(b.canvas.pixel(32, 32), 0xFF204080u);
    EXPECT_EQ(b.canvas.pixel(32, 13), 0xFF204080u);  // just inside the top edge
    EXPECT_EQ(b.canvas.pixel(32, 10), 0u);
    EXPECT_EQ(b.canvas.pixel(13, 13), 0u);  // corner of the bounding box lies outside the circle
    EXPECT_TRUE(b.canvas.touched());
}

TEST(OverlayCanvas, TranslucentColourIsStoredPremultiplied) {
    Buffer b(8, 8);
    b.canvas.fill_rounded_rect({0, 0, 7, 7}, 0, 0x80FF0000);
    const uint32_t p = b.canvas.pixel(3, 3);
    // The expected pixel is 0x80800000: red 255 * 128 / 255 = 128, with green and blue at 0.
    EXPECT_EQ(alpha_of(p), 0x80u);
    EXPECT_EQ((p >> 16) & 0xFF, 0x80u);  // red scaled by its alpha
    EXPECT_EQ(p & 0xFFFF, 0u);
}

TEST(OverlayCanvas, SourceOverBlendsOntoWhatIsBelow) {
    Buffer b(8, 8);
    b.canvas.fill_rounded_rect({0, 0, 7, 7}, 0, 0xFF0000FF);
    b.canvas.fill_rounded_rect({0, 0, 7, 7}, 0, 0x80FF0000);
    const uint32_t p = b.canvas.pixel(3, 3);
    EXPECT_EQ(alpha_of(p), 0xFFu);
    // Red is 128 from the upper layer, and blue keeps 255 * (1 - 128 / 255) = 127. The tolerance
    // of 1 leaves room for rounding in the blend.
    EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 0x80, 1);
    EXPECT_NEAR(static_cast<int>(p & 0xFF), 0x7F, 1);
}

TEST(OverlayCanvas, RingStrokeMarksTheEdgeButNotTheCentre) {
    Buffer b(64, 64);
    b.canvas.stroke_ellipse(12, 12, 40, 40, 0xFFFFFFFF, 2.0);
    EXPECT_EQ(b.canvas.pixel(32, 32), 0u);
    // The radius is 20 and the pen reaches 1 pixel to each side plus half a pixel of soft edge.
    // (52, 32) lies on the circle and (55, 32) is 3 pixels outside it.
    EXPECT_EQ(alpha_of(b.canvas.pixel(52, 32)), 0xFFu);  // on the ring
    EXPECT_EQ(alpha_of(b.canvas.pixel(55, 32)), 0u);
}

TEST(OverlayCanvas, DottedRingLeavesGapsAlongTheCircle) {
    Buffer b(80, 80);
    b.canvas.stroke_ellipse_dotted(10, 10, 60, 60, 0xFFFFFFFF, 1.0);
    int inked = 0, blank = 0;
    // 200 samples on a circle of about 188 pixels, so roughly one sample a pixel. Asking for more
    // than 40 of each kind rules out a solid and an empty ring without fixing the dot pattern.
    for (int i = 0; i < 200; ++i) {
        const double a = i * 2 * 3.14159265 / 200;
        const int x = static_cast<int>(std::lround(40 + 30 * std::cos(a)));
        const int y = static_cast<int>(std::lround(40 + 30 * std::sin(a)));
        (alpha_of(b.canvas.pixel(x, y)) > 0 ? inked : blank)++;
    }
    EXPECT_GT(inked, 40);
    EXPECT_GT(blank, 40);
}

TEST(OverlayCanvas, LineHasFlatEnds) {
    Buffer b(40, 20);
    b.canvas.line(5, 10, 30, 10, 0xFFFFFFFF, 2.0);
    EXPECT_EQ(alpha_of(b.canvas.pixel(15, 10)), 0xFFu);
    // Each blank sample lies 2 or 3 pixels beyond an end or 3 pixels beside the line, past the
    // pen's 1 pixel and the soft edge.
    EXPECT_EQ(alpha_of(b.canvas.pixel(33, 10)), 0u);
    EXPECT_EQ(alpha_of(b.canvas.pixel(2, 10)), 0u);
    EXPECT_EQ(alpha_of(b.canvas.pixel(15, 13)), 0u);
}

TEST(OverlayCanvas, RingSectorCoversOnlyItsAngleBetweenTheRadii) {
    Buffer b(200, 200);
    // The angles are the middle and the half width in radians, so the sector spans -0.3 to 0.3
    // around the direction to the right.
    b.canvas.fill_ring_sector(100, 100, 40, 90, 0.0, 0.3, 0xFFFFFFFF);
    EXPECT_EQ(alpha_of(b.canvas.pixel(165, 100)), 0xFFu);
    EXPECT_EQ(alpha_of(b.canvas.pixel(120, 100)), 0u);  // inside the inner radius
    EXPECT_EQ(alpha_of(b.canvas.pixel(35, 100)), 0u);   // the opposite side
    // About 88.5 from the centre, so still between the radii; its angle of about -0.75 alone keeps
    // it blank.
    EXPECT_EQ(alpha_of(b.canvas.pixel(165, 40)), 0u);   // outside the angle
}

TEST(OverlayCanvas, RowPaddingOfTheStrideIsNeverWritten) {
    Buffer b(10, 10, 8);
    // Assigning the same size reuses the memory, so the canvas pointer stays valid. The marker
    // value shows a write to the padding by clear() as well as by the fill.
    b.bytes.assign(b.bytes.size(), 0xAB);
    b.canvas.clear();
    // Reaches past all four borders, so the clipping and not the rect's edge has to stop each row.
    b.canvas.fill_rounded_rect({-5, -5, 20, 20}, 0, 0xFFFFFFFF);
    // Ten pixels take bytes 0 to 39 of a row, and bytes 40 to 47 are padding.
    for (int y = 0; y < 10; ++y)
        for (int i = 40; i < 48; ++i) EXPECT_EQ(b.bytes[static_cast<size_t>(y * b.stride + i)], 0xAB);
    EXPECT_EQ(b.canvas.pixel(9, 9), 0xFFFFFFFFu);
}

TEST(OverlayCanvas, ShapesPartlyOutsideTheImageAreClipped) {
    Buffer b(16, 16);
    b.canvas.fill_ellipse(-100, -100, 400, 400, 0xFF112233);
    b.canvas.line(-50, 8, 80, 8, 0xFF445566, 3.0);
    // The circle has centre (100, 100) and radius 200, so the corner at distance 141 is inside.
    // The line at y 8 is too thin to reach it.
    EXPECT_EQ(alpha_of(b.canvas.pixel(0, 0)), 0xFFu);
    // Reading outside the image gives 0.
    EXPECT_EQ(b.canvas.pixel(-1, 0), 0u);
}

// --- What drawing costs --------------------------------------------------------------------------

// A file may put every line and outline of its elements across the whole view, so a shape costs
// about the pixels near its ink, not its bounding box.
struct InkedShape {
    const char* what;
    // The cost limit is worked out from this length. A circle with a box of 1060 has radius 530,
    // so about 3330 pixels.
    double inkLength;  // of the line or outline, in pixels
    void (*draw)(OverlayCanvas&);
};

const InkedShape kLongShapes[] = {
    {"a line from corner to corner", std::hypot(1919.0, 1079.0),
     [](OverlayCanvas& c) { c.line(0, 0, 1919, 1079, 0xFFFFFFFF, 2.0); }},
    {"a nearly level line across the view", 1920, [](OverlayCanvas& c) { c.line(0, 500, 1919, 530, 0xFFFFFFFF, 2.0); }},
    {"the outline of a rounded rect over the whole view", 2 * (1920 + 1080),
     [](OverlayCanvas& c) {
         c.stroke_rounded_rect({0, 0, 1919, 1079}, 18, 0xFFFFFFFF, 2.0);
     }},
    {"the outline of a circle across the view", 2 * 3.1416 * 530,
     [](OverlayCanvas& c) { c.stroke_ellipse(430, 10, 1060, 1060, 0xFFFFFFFF, 2.2); }},
    {"a dotted circle across the view", 2 * 3.1416 * 530,
     [](OverlayCanvas& c) { c.stroke_ellipse_dotted(430, 10, 1060, 1060, 0xFFFFFFFF, 1.0); }},
    // A ring sector's outline costs the ring between its radii (which its fill inks anyway).
    {"the outline of a thin ring sector around the view's middle", 2 * 2 * 3.1416 * 500,
     [](OverlayCanvas& c) { c.stroke_ring_sector(960, 540, 494, 500, 0.0, 3.1, 0xFFFFFFFF, 1.0); }},
};

TEST(OverlayCanvas, LongShapesCostAboutThePixelsNearTheirInk) {
    // For the diagonal line the limit is about 8 * (2202 + 16) = 17,700 visits, while its bounding
    // box holds over two million pixels. The 16 is a fixed allowance that does not depend on the
    // length.
    constexpr double kVisitsPerInkedPixel = 8;
    for (const InkedShape& shape : kLongShapes) {
        Buffer b(1920, 1080);
        shape.draw(b.canvas);
        // A shape that drew nothing would meet the limit with no visits at all.
        EXPECT_TRUE(b.canvas.touched()) << shape.what;
        EXPECT_LE(static_cast<double>(b.canvas.visited()), kVisitsPerInkedPixel * (shape.inkLength + 16)) << shape.what;
    }
}

// What the canvas promises at each pixel of a white shape drawn on nothing: the alpha of its
// coverage, the coverage taken from the pixel's distance to the shape's edge.
double expected_stroke_coverage(double distance, double pen) {
    // For a pen of 2 the coverage is 1 up to 0.5 from the centre line, 0.5 at a distance of 1 and
    // 0 from 1.5 on. The absolute value lets callers pass a signed distance, negative on the
    // inside.
    return std::clamp(pen / 2 + 0.5 - std::fabs(distance), 0.0, 1.0);
}

// draw and coverage have to describe the same shape with the same numbers, or the comparison fails
// without any fault in the canvas. The colour must be opaque white, so that alpha is 255 times the
// coverage.
struct ExactShape {
    const char* what;
    void (*draw)(OverlayCanvas&);
    double (*coverage)(double x, double y);
};

const ExactShape kExactShapes[] = {
    {"a steep line", [](OverlayCanvas& c) { c.line(20.3, 5.6, 61.2, 190.1, 0xFFFFFFFF, 1.4); },
     [](double x, double y) {
         const double dx = 61.2 - 20.3, dy = 190.1 - 5.6, len = std::hypot(dx, dy);
         const double ux = dx / len, uy = dy / len;
         // t is the distance along the line from its start, and perp is the one across it. The two
         // coverages are multiplied, so an end is cut flat: at t = 0 the first factor is 0.5
         // across the whole width.
         const double t = (x - 20.3) * ux + (y - 5.6) * uy;
         const double perp = (x - 20.3) * uy - (y - 5.6) * ux;
         return std::clamp(std::min(t, len - t) + 0.5, 0.0, 1.0) * expected_stroke_coverage(perp, 1.4);
     }},
    {"a level line", [](OverlayCanvas& c) { c.line(250, 40, 10, 40, 0xFFFFFFFF, 3.0); },
     [](double x, double y) {
         // The line is drawn from right to left, so t grows as x falls; its length is 240.
         const double t = 250 - x;
         return std::clamp(std::min(t, 240 - t) + 0.5, 0.0, 1.0) * expected_stroke_coverage(y - 40, 3.0);
     }},
    {"a circle's outline", [](OverlayCanvas& c) { c.stroke_ellipse(30.5, 20.25, 150, 150, 0xFFFFFFFF, 2.4); },
     [](double x, double y) { return expected_stroke_coverage(std::hypot(x - 105.5, y - 95.25) - 75, 2.4); }},
    {"a filled circle", [](OverlayCanvas& c) { c.fill_ellipse(60, 40, 101, 101, 0xFFFFFFFF); },
     [](double x, double y) { return std::clamp(0.5 - (std::hypot(x - 110.5, y - 90.5) - 50.5), 0.0, 1.0); }},
    {"a rounded rect's outline",
     [](OverlayCanvas& c) {
         c.stroke_rounded_rect({12, 9, 250, 180}, 18, 0xFFFFFFFF, 2.0);
     },
     [](double x, double y) {
         // The centre is (131, 94.5) and the half extents are 119 and 85.5, pulled in by the
         // corner radius of 18. At (250, 94.5) on the right edge qx is 18 and qy is -67.5, so d is
         // 18 + 0 - 18 = 0.
         const double qx = std::fabs(x - 131) - 119 + 18, qy = std::fabs(y - 94.5) - 85.5 + 18;
         // The hypot term measures outside the pulled-in rect and makes the corners round; the min
         // term takes over inside it, where both q values are negative.
         const double d = std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - 18;
         return expected_stroke_coverage(d, 2.0);
     }},
};

// The distance to a ring sector around (100, 100): the larger of the radial and the angular one.
double ring_sector_distance(double x, double y, double inner, double outer, double angle, double halfWidth) {
    const double rho = std::hypot(x - 100, y - 100);
    // fmod keeps the sign of its first operand, so the difference can leave the half turn on
    // either side, and both corrections are needed. For angle 3.0 and a pixel at -3.0, -6.0
    // becomes about 0.28.
    double off = std::fmod(std::atan2(y - 100, x - 100) - angle, 2 * 3.141592653589793);
    if (off > 3.141592653589793) off -= 2 * 3.141592653589793;
    if (off < -3.141592653589793) off += 2 * 3.141592653589793;
    // Multiplying by rho turns the angular excess from radians into pixels. The floor of 1 keeps
    // that term from vanishing at the centre. The result is negative inside the sector.
    return std::max(std::max(inner - rho, rho - outer), (std::fabs(off) - halfWidth) * std::max(rho, 1.0));
}

// Angles grow from the right towards the bottom, because y points down, so -1.2 is upwards. The
// last sector spans 0.1 to 5.9, across the half turn where atan2 jumps, and leaves a gap of about
// 0.48 on the right.
const ExactShape kExactSectors[] = {
    {"a ring sector, up and to the left",
     [](OverlayCanvas& c) { c.fill_ring_sector(100, 100, 30, 90, 2.5, 0.5, 0xFFFFFFFF); },
     [](double x, double y) { return std::clamp(0.5 - ring_sector_distance(x, y, 30, 90, 2.5, 0.5), 0.0, 1.0); }},
    {"a ring sector's outline, upwards",
     [](OverlayCanvas& c) { c.stroke_ring_sector(100, 100, 20, 95, -1.2, 0.3, 0xFFFFFFFF, 1.0); },
     [](double x, double y) { return expected_stroke_coverage(ring_sector_distance(x, y, 20, 95, -1.2, 0.3), 1.0); }},
    {"a ring sector from the centre, to the right",
     [](OverlayCanvas& c) { c.fill_ring_sector(100, 100, 0, 70, 0.0, 1.3, 0xFFFFFFFF); },
     [](double x, double y) { return std::clamp(0.5 - ring_sector_distance(x, y, 0, 70, 0.0, 1.3), 0.0, 1.0); }},
    {"a ring sector of most of a turn",
     [](OverlayCanvas& c) { c.fill_ring_sector(100, 100, 40, 60, 3.0, 2.9, 0xFFFFFFFF); },
     [](double x, double y) { return std::clamp(0.5 - ring_sector_distance(x, y, 40, 60, 3.0, 2.9), 0.0, 1.0); }},
};

TEST(OverlayCanvas, EveryPixelOfAShapeGetsTheCoverageOfItsDistanceToTheEdge) {
    std::vector<ExactShape> shapes(std::begin(kExactShapes), std::end(kExactShapes));
    shapes.insert(shapes.end(), std::begin(kExactSectors), std::end(kExactSectors));
    for (const ExactShape& shape : shapes) {
        Buffer b(270, 200);
        shape.draw(b.canvas);
        int wrong = 0;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 270; ++x) {
                // An exact match is demanded, with halves rounded up: a coverage of 0.5 gives
                // 127.5 and so 128. Pixels far from the shape are compared too and must be 0.
                const long want = std::lround(255 * shape.coverage(x, y));
                // wrong counts each mismatch, but only the first three of a shape are reported in
                // detail.
                if (static_cast<long>(alpha_of(b.canvas.pixel(x, y))) != want && wrong++ < 3)
                    ADD_FAILURE() << shape.what << " at (" << x << ", " << y << "): alpha "
                                  << alpha_of(b.canvas.pixel(x, y)) << ", want " << want;
            }
        EXPECT_EQ(wrong, 0) << shape.what;
    }
}

// --- Text placement ------------------------------------------------------------------------------

TEST(OverlayText, TextIsCentredInItsRect) {
    // The rect's centre is (150, 120), and half the text size of 30 by 12 is taken off: (135,
    // 114).
    EXPECT_EQ(place_overlay_text({100, 100, 200, 140}, 30, 12, 1000, 1000), (OverlayPixel{135, 114}));
}

TEST(OverlayText, TextThatWouldCrossTheImageBorderIsMovedInside) {
    // centreX 5 < 15: moved right by 10, so the text starts at 0.
    EXPECT_EQ(place_overlay_text({-10, 0, 20, 20}, 30, 12, 1000, 1000).x, 0);
    // centreX 995 + 15 > 1000: moved left by 10, so the text ends at the border.
    EXPECT_EQ(place_overlay_text({980, 0, 1010, 20}, 30, 12, 1000, 1000).x, 970);
    // Vertically the same: centre -10 is moved down to start at 0, and centre 1000 is moved up so
    // that the 12 rows end at the border, at 988.
    EXPECT_EQ(place_overlay_text({0, -20, 40, 0}, 30, 12, 1000, 1000).y, 0);
    EXPECT_EQ(place_overlay_text({0, 990, 40, 1010}, 30, 12, 1000, 1000).y, 988);
}

TEST(OverlayText, TooWideTextIsCutWithAnEllipsis) {
    const OverlayBlockFont font;
    // Latin letters and the ellipsis take 6 pixels each, so eight letters fit 48 exactly. At 47,
    // seven letters and the ellipsis would need 48, so six stay.
    EXPECT_EQ(fit_overlay_text(font, u"ABCDEFGH", 48), u"ABCDEFGH");
    EXPECT_EQ(fit_overlay_text(font, u"ABCDEFGH", 47), u"ABCDEF\u2026");
    // Wide characters take 12: two and the ellipsis make 30, while three would make 42.
    EXPECT_EQ(fit_overlay_text(font, u"设置删除", 40), u"设置\u2026");
}

TEST(OverlayText, BlockFontGivesWideCellsToCjkAndDrawsKnownGlyphs) {
    const OverlayBlockFont font;
    int w = 0, h = 0;
    ASSERT_TRUE(font.measure(u"A设", w, h));
    EXPECT_EQ(w, 18);
    EXPECT_EQ(h, 12);
    const OverlayTextBitmap one = font.rasterize(u"1");
    // One cell of 6 by 12, stored row by row, so the index is row * 6 + column. The size is
    // asserted first because the next lines index into it.
    ASSERT_EQ(one.coverage.size(), 6u * 12u);
    EXPECT_EQ(one.coverage[2 * 6 + 2], 255);  // the top of the 1
    EXPECT_EQ(one.coverage[2 * 6 + 0], 0);
    const OverlayTextBitmap space = font.rasterize(u" ");
    for (uint8_t c : space.coverage) EXPECT_EQ(c, 0);
}

class OverlayTextFontSwap : public ::testing::Test {
protected:
    // The slot holds a bare pointer and the fonts are locals of the tests, so it must not outlive
    // a test that stops early. Null brings the default font back.
    void TearDown() override { set_overlay_text_rasterizer(nullptr); }
};

// A font of ten pixels a code unit that inks its whole box, to see where the text lands, and
// counts what it was asked to measure.
class SolidFont final : public OverlayTextRasterizer {
public:
    bool measure(std::u16string_view text, int& w, int& h) const override {
        // Adds up code units and not calls, so measuring a long string often shows as a high cost.
        // It is mutable because measure() is const.
        measured += text.size();
        w = static_cast<int>(text.size()) * 10;
        h = 10;
        return true;
    }
    OverlayTextBitmap rasterize(std::u16string_view text) const override {
        OverlayTextBitmap b;
        measure(text, b.width, b.height);
        b.coverage.assign(static_cast<size_t>(b.width * b.height), 255);
        return b;
    }
    mutable std::size_t measured = 0;
};

TEST_F(OverlayTextFontSwap, InstalledFontDrawsTheTextInsideTheImage) {
    const SolidFont font;
    set_overlay_text_rasterizer(&font);
    Buffer b(100, 50);
    // The rect's centre is (-5, 25), so the text of 30 by 10 would start at x -20. Moved inside,
    // it covers x 0 to 29 and y 20 to 29.
    draw_overlay_text(b.canvas, {-20, 20, 10, 30}, u"abc", 0xFFFFFFFF);
    EXPECT_EQ(alpha_of(b.canvas.pixel(0, 22)), 0xFFu);
    EXPECT_EQ(alpha_of(b.canvas.pixel(29, 22)), 0xFFu);
    EXPECT_EQ(alpha_of(b.canvas.pixel(30, 22)), 0u);
    set_overlay_text_rasterizer(nullptr);
    EXPECT_EQ(&overlay_text_rasterizer() == &font, false);
}

TEST_F(OverlayTextFontSwap, TheLongestLabelIsCutInAFewMeasures) {
    // About the longest label a slot line holds; each binding of a file may carry one.
    const std::u16string label(1900, u'W');
    const SolidFont font;
    // Nine letters and the ellipsis are ten code units of 10 pixels, exactly 100.
    EXPECT_EQ(fit_overlay_text(font, label, 100), std::u16string(9, u'W') + kOverlayEllipsis);
    // Sixteen full lengths are 30,400 code units. Dropping one letter at a time and measuring
    // again would take about 1.8 million.
    EXPECT_LE(font.measured, 16 * label.size());
    // A cut never ends inside a surrogate pair, also where halving lands on one.
    std::u16string pairs;
    // Three code units a round: the letter and the two halves of the pair, so one cut position in
    // three would split a pair.
    for (int i = 0; i < 900; ++i) pairs += u"a\U0001F600";
    for (int width = 10; width <= 200; width += 10) {
        const std::u16string cut = fit_overlay_text(font, pairs, width);
        ASSERT_GE(cut.size(), 1u);
        EXPECT_EQ(cut.back(), kOverlayEllipsis);
        // The ellipsis stays even when there is room for nothing else, as at width 10.
        EXPECT_LE(static_cast<int>(cut.size()) * 10, std::max(width, 10));
        // The code unit before the ellipsis; the letter stands in when the ellipsis is all there
        // is. A value in D800 to DBFF would be the first half of a split pair.
        const char16_t last = cut.size() >= 2 ? cut[cut.size() - 2] : u'a';
        EXPECT_FALSE(last >= 0xD800 && last <= 0xDBFF) << width;
        // Avoiding a split may cost one code unit and no more. At width 30 there is room for two
        // units and the ellipsis, but the second is half a pair, so the cut is 20 wide.
        EXPECT_GE(static_cast<int>(cut.size()) * 10, width - 10) << width;
    }
}

TEST_F(OverlayTextFontSwap, EmptyTextDrawsNothing) {
    Buffer b(20, 20);
    draw_overlay_text(b.canvas, {0, 0, 20, 20}, u"", 0xFFFFFFFF);
    // touched() must stay false, so empty text does not mark the canvas as drawn on.
    EXPECT_FALSE(b.canvas.touched());
}

}  // namespace
