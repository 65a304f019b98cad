/*
 * Renders whole overlays and checks single pixels whose place follows from the layout functions.
 * Profile and options go through render_mapping_overlay into an image of premultiplied pixels,
 * four bytes each; edit mode shows selection and buttons, run mode leaves them out and scales the
 * result by the opacity. Macros come from the options or, when these give no list, from a view set
 * with set_overlay_macro_view, which outlasts a render call and has to be reset between tests. The
 * last test writes pictures for people to look at and checks little itself.
 */
#include "ui/overlay/mapping_overlay.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "ui/overlay/mapping_overlay_layout.h"

namespace {

constexpr uint32_t kAmberOpaque = 0xFFE2B84B;

// Bytes lie in memory as blue, green, red, alpha and are packed into 0xAARRGGBB, the form of
// kAmberOpaque. Rows are taken as width * 4 bytes without padding, and x and y must lie inside an
// image that kept its pixels.
uint32_t pixel_at(const MappingOverlayImage& image, int x, int y) {
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) * 4;
    const auto& p = image.pixels;
    return (uint32_t{p[i + 3]} << 24) | (uint32_t{p[i + 2]} << 16) | (uint32_t{p[i + 1]} << 8) | p[i];
}
uint32_t alpha(uint32_t argb) { return argb >> 24; }

bool all_zero(const std::vector<uint8_t>& bytes) {
    for (uint8_t b : bytes)
        if (b) return false;
    return true;
}

PcKeyBinding bound_binding(int32_t x, int32_t y) {
    PcKeyBinding b;
    b.action = PcBindingAction::Tap;
    b.x = x;
    b.y = y;
    b.size = 40000;
    b.label = u" ";  // a caption without ink keeps the body's pixels clean
    return b;
}

MappingOverlayOptions edit_options() {
    MappingOverlayOptions o;
    o.editMode = true;
    return o;
}

class MappingOverlayRender : public ::testing::Test {
protected:
    // The macro view is not part of the fixture, so without this reset the next test would start
    // with the macros of the last one.
    void TearDown() override { set_overlay_macro_view(nullptr, -1, 0, false); }

    // Stores the return value in drew, so drew speaks of the latest call, and checks that it
    // agrees with the flag in the image.
    MappingOverlayImage render(int w, int h, const MappingOverlayOptions& options) {
        MappingOverlayImage image;
        drew = render_mapping_overlay(w, h, profile, options, image);
        EXPECT_EQ(drew, image.drewAnything);
        return image;
    }

    PcMappingProfile profile;
    bool drew = false;
};

// The buffer starts with 16 old bytes to show that they are dropped, while width and height are
// still filled in.
TEST_F(MappingOverlayRender, EmptyProfileDrawsNothingAndKeepsNoPixels) {
    MappingOverlayImage image;
    image.pixels.assign(16, 7);
    EXPECT_FALSE(render_mapping_overlay(640, 480, profile, edit_options(), image));
    EXPECT_EQ(image.width, 640);
    EXPECT_EQ(image.height, 480);
    EXPECT_FALSE(image.drewAnything);
    EXPECT_TRUE(image.pixels.empty());
}

TEST_F(MappingOverlayRender, ImageOfSizeOneOrLessDrawsNothing) {
    profile.bindings.push_back(bound_binding(500000, 500000));
    EXPECT_TRUE(render(1, 300, edit_options()).pixels.empty());
    EXPECT_FALSE(drew);
    EXPECT_TRUE(render(300, 0, edit_options()).pixels.empty());
}

// Unlike an empty profile, a profile with an element that is merely not shown yields a full buffer
// of zeros, so callers have to look at drew to tell whether there is something to see.
TEST_F(MappingOverlayRender, OnlyUnboundBindingsInRunModeGiveATransparentFullSizeImage) {
    PcKeyBinding b = bound_binding(500000, 500000);
    b.action = PcBindingAction::None;
    b.label = kPcUnboundLabel;
    profile.bindings.push_back(b);
    MappingOverlayOptions run;
    run.opacity = 1.0f;
    const MappingOverlayImage image = render(320, 200, run);
    EXPECT_FALSE(drew);
    EXPECT_EQ(image.pixels.size(), 320u * 200u * 4u);
    EXPECT_TRUE(all_zero(image.pixels));
}

// A binding counts as new when its action is None and it still has kPcUnboundLabel. Changing just
// the label is enough to hide it, even in edit mode.
TEST_F(MappingOverlayRender, NewUnboundBindingShowsOnlyInEditModeAndOtherUnboundOnesNever) {
    PcKeyBinding fresh = bound_binding(500000, 500000);
    fresh.action = PcBindingAction::None;
    fresh.label = kPcUnboundLabel;
    profile.bindings.push_back(fresh);
    MappingOverlayImage image = render(400, 400, edit_options());
    EXPECT_TRUE(drew);
    EXPECT_GT(alpha(pixel_at(image, 200 + 20, 200)), 0u);

    profile.bindings[0].label = u"跳";
    render(400, 400, edit_options());
    EXPECT_FALSE(drew);
}

// The radius is 40000 * 801 / 1000000 = 32, so x 532 and y 368 lie on the ring and x 536 is 4 px
// beyond it.
TEST_F(MappingOverlayRender, BindingBodyHasPanelFillAmberRingAndClearOutside) {
    profile.bindings.push_back(bound_binding(500000, 500000));
    const MappingOverlayImage image = render(1001, 801, edit_options());  // centre (500, 400), r = 32
    ASSERT_TRUE(drew);
    const uint32_t centre = pixel_at(image, 500, 400);
    EXPECT_EQ(alpha(centre), 0xCDu);
    // Colours are premultiplied: blue 0x1D at alpha 0xCD is stored as 29 * 205 / 255 = 23. The
    // tolerance of 1 allows for rounding.
    EXPECT_NEAR(static_cast<int>(centre & 0xFF), 0x1D * 0xCD / 255, 1);
    EXPECT_NEAR(static_cast<int>((centre >> 16) & 0xFF), 0x14 * 0xCD / 255, 1);
    EXPECT_EQ(pixel_at(image, 532, 400), kAmberOpaque);
    EXPECT_EQ(pixel_at(image, 500, 368), kAmberOpaque);
    EXPECT_EQ(pixel_at(image, 536, 400), 0u);
    EXPECT_EQ(pixel_at(image, 0, 0), 0u);
}

// The buttons start at 500 - 32 - 58 = 410, and their rows are centred on y 361, 401 and 441.
// Sampling at x 413, 3 px inside the left edge, hits the fill.
TEST_F(MappingOverlayRender, SelectedBindingHasAHaloAndItsButtonsOnTheLeft) {
    profile.bindings.push_back(bound_binding(500000, 500000));
    MappingOverlayOptions o = edit_options();
    o.selectedBinding = 0;
    const MappingOverlayImage image = render(1001, 801, o);
    EXPECT_NEAR(static_cast<int>(alpha(pixel_at(image, 535, 400))), 0x1E, 1);  // halo beyond the ring
    EXPECT_EQ(pixel_at(image, 413, 361), kAmberOpaque);                        // "设置" highlighted
    EXPECT_EQ(alpha(pixel_at(image, 413, 401)), 0xD7u);                        // "重绑" on panel
    EXPECT_EQ(alpha(pixel_at(image, 413, 441)), 0xD7u);                        // "删除"
}

TEST_F(MappingOverlayRender, SelectionIsNotHighlightedInRunMode) {
    profile.bindings.push_back(bound_binding(500000, 500000));
    MappingOverlayOptions run;
    run.selectedBinding = 0;
    run.opacity = 1.0f;
    const MappingOverlayImage image = render(1001, 801, run);
    EXPECT_EQ(pixel_at(image, 413, 361), 0u);
    EXPECT_EQ(pixel_at(image, 535, 400), 0u);
}

// On the left the column would need 20 - 32 - 62, which is below 0, so it starts at 20 + 32 + 8 =
// 60.
TEST_F(MappingOverlayRender, BindingNearTheLeftEdgeShowsItsButtonsOnTheRight) {
    profile.bindings.push_back(bound_binding(20000, 500000));  // x 20, r 32
    MappingOverlayOptions o = edit_options();
    o.selectedBinding = 0;
    const MappingOverlayImage image = render(1001, 801, o);
    EXPECT_EQ(pixel_at(image, 63, 361), kAmberOpaque);
}

// Alpha is scaled together with the colours, as premultiplied pixels require. The factor is 0.3 *
// 256 rounded to 77, and 256 leaves bytes unchanged, so an opacity above 1 equals the edit image.
// With opacity below 0 the bytes are zero but drew stays true: it tells that something was drawn,
// not that it can be seen.
TEST_F(MappingOverlayRender, RunModeOpacityScalesEveryByte) {
    profile.bindings.push_back(bound_binding(500000, 500000));
    const MappingOverlayImage full = render(300, 300, edit_options());
    MappingOverlayOptions run;
    run.opacity = 0.3f;  // factor 77
    const MappingOverlayImage faint = render(300, 300, run);
    ASSERT_EQ(full.pixels.size(), faint.pixels.size());
    for (size_t i = 0; i < full.pixels.size(); ++i)
        ASSERT_EQ(faint.pixels[i], full.pixels[i] * 77 / 256) << "byte " << i;

    run.opacity = 1.5f;
    EXPECT_EQ(render(300, 300, run).pixels, full.pixels);
    run.opacity = -0.5f;
    EXPECT_TRUE(all_zero(render(300, 300, run).pixels));
    EXPECT_TRUE(drew);
}

// Each byte becomes b * 77 / 256, cut off: 255 gives 76, 128 gives 38 and 200 gives 60. NaN counts
// as 0, so the pixels are cleared.
TEST(MappingOverlayOpacity, FullByteAtThreeTenthsBecomes76) {
    std::vector<uint8_t> px{255, 255, 255, 255, 10, 0, 128, 200};
    apply_overlay_opacity(px.data(), 2, 1, 8, 0.3f);
    EXPECT_EQ(px, (std::vector<uint8_t>{76, 76, 76, 76, 3, 0, 38, 60}));
    std::vector<uint8_t> nan{9, 9, 9, 9};
    apply_overlay_opacity(nan.data(), 1, 1, 4, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(nan, (std::vector<uint8_t>{0, 0, 0, 0}));
}

// The lock's centre is put at x 100, outside the region, so its mark cannot cover the sample at
// (500, 400), which has to show an unfilled interior.
TEST_F(MappingOverlayRender, LockWithReversedEdgesIsDrawnWithThePairSwapped) {
    PcViewLock lock;
    lock.left = 800000;
    lock.right = 200000;
    lock.top = 100000;
    lock.bottom = 900000;
    lock.centreX = 100000;
    lock.centreY = 500000;
    profile.locks.push_back(lock);
    MappingOverlayOptions run;
    run.opacity = 1.0f;
    const MappingOverlayImage image = render(1001, 801, run);  // region x 200..800, y 80..720
    EXPECT_GT(alpha(pixel_at(image, 200, 400)), 0x80u);
    EXPECT_GT(alpha(pixel_at(image, 800, 400)), 0x80u);
    EXPECT_EQ(pixel_at(image, 500, 400), 0u);
    EXPECT_EQ(pixel_at(image, 900, 400), 0u);
}

// With 801 rows the buttons do not fit below, as 608 + 230 + 76 = 914, so settings starts at 608 -
// 230 - 76 = 302. With 1301 rows the sum is 1294 and it goes below the ring; the 13 is half its
// height.
TEST_F(MappingOverlayRender, CompassNearTheBottomShowsItsButtonsAboveTheRing) {
    profile.compasses.push_back(PcCompass{});  // centre (240, 608), ro 230 in 1001 x 801
    MappingOverlayOptions o = edit_options();
    o.compassSelected = true;
    MappingOverlayImage image = render(1001, 801, o);
    EXPECT_EQ(pixel_at(image, 198, 315), kAmberOpaque);  // settings at y 302..328
    image = render(1001, 1301, o);                       // room below: centre y 988
    EXPECT_EQ(pixel_at(image, 198, 988 + 230 + 12 + 13), kAmberOpaque);
}

TEST_F(MappingOverlayRender, CompassButtonsAppearOnlyWhenSelected) {
    profile.compasses.push_back(PcCompass{});
    const MappingOverlayImage image = render(1001, 801, edit_options());
    EXPECT_EQ(pixel_at(image, 198, 315), 0u);
}

// Replaces the menus of the profile passed in, so calls in a row differ just in the spoke count.
MappingOverlayImage wheel_image(PcMappingProfile& profile, int spokes) {
    profile.menus.clear();
    PcMenu menu;
    menu.category = PcMenuCategory::Wheel;
    menu.size = 60000;
    menu.spokeCount = spokes;
    profile.menus.push_back(menu);
    MappingOverlayOptions run;
    run.opacity = 1.0f;
    MappingOverlayImage image;
    render_mapping_overlay(1001, 1001, profile, run, image);
    return image;
}

// Counts outside the limits must give the very same picture as the limit itself. Twelve spokes are
// 30 degrees apart; the one at -60 passes (500 + 20, 500 - 35) = (520, 465), a place that is plain
// fill with two spokes.
TEST_F(MappingOverlayRender, WheelMenuSpokeCountIsLimitedTo2Through12) {
    const MappingOverlayImage one = wheel_image(profile, 1);
    const MappingOverlayImage two = wheel_image(profile, 2);
    const MappingOverlayImage twelve = wheel_image(profile, 12);
    const MappingOverlayImage twenty = wheel_image(profile, 20);
    EXPECT_EQ(one.pixels, two.pixels);
    EXPECT_EQ(twenty.pixels, twelve.pixels);
    // Twelve spokes have one at -60 degrees (radius 40 from (500, 500)); two spokes do not.
    EXPECT_NE(pixel_at(twelve, 520, 465), pixel_at(two, 520, 465));
    EXPECT_EQ(pixel_at(two, 520, 465), pixel_at(two, 535, 480));  // plain fill between spokes
}

// In a 1001 px image the swipe runs from (500, 500) to (800, 500) with a range radius of 100 px,
// which fixes the sample points of the tests below.
std::vector<PcMacro> one_swipe_macro() {
    PcMacro macro;
    macro.x = 200000;
    macro.y = 200000;
    macro.firstStepId = 1;
    PcMacroStep step;
    step.id = 1;
    step.order = 1;
    step.kind = PcMacroStepKind::Swipe;
    step.x1 = 500000;
    step.y1 = 500000;
    step.x2 = 800000;
    step.y2 = 500000;
    step.randomRadius = 100000;
    macro.steps.push_back(step);
    return {macro};
}

// The range button is the rectangle 488..512 by 374..392 from the layout tests, sampled 3 px
// inside its left edge at mid height. The point (100, 112) lies in the help panel above the macro
// at (200, 200).
TEST_F(MappingOverlayRender, SwipeTailShowsAlwaysRangeMarksAndHelpOnlyForTheSelectedMacro) {
    const std::vector<PcMacro> macros = one_swipe_macro();
    MappingOverlayOptions o = edit_options();
    o.macros = &macros;
    MappingOverlayImage image = render(1001, 1001, o);
    EXPECT_TRUE(drew);
    EXPECT_GT(alpha(pixel_at(image, 810, 500)), 0u);  // tail handle
    EXPECT_EQ(pixel_at(image, 491, 383), 0u);         // range button
    EXPECT_EQ(pixel_at(image, 100, 112), 0u);         // help panel

    o.selectedMacro = 0;
    image = render(1001, 1001, o);
    EXPECT_GT(alpha(pixel_at(image, 810, 500)), 0u);
    EXPECT_GT(alpha(pixel_at(image, 491, 383)), 0u);
    EXPECT_NEAR(static_cast<int>(alpha(pixel_at(image, 100, 112))), 0xEE, 1);
}

// selectedMacro is a position in the list, but selectedStep is a step id: 1 selects the step at
// position 0. Selecting it brings up the range button even with radius 0.
TEST_F(MappingOverlayRender, SelectedStepWithoutRadiusStillShowsItsRangeCircle) {
    std::vector<PcMacro> macros = one_swipe_macro();
    macros[0].steps[0].randomRadius = 0;
    MappingOverlayOptions o = edit_options();
    o.macros = &macros;
    o.selectedMacro = 0;
    MappingOverlayImage image = render(1001, 1001, o);
    const OverlayRect button = step_range_button_rect(macros[0].steps[0], 1001, 1001);
    EXPECT_EQ(pixel_at(image, button.left + 3, button.mid_y()), 0u);
    o.selectedStep = 1;
    image = render(1001, 1001, o);
    EXPECT_GT(alpha(pixel_at(image, button.left + 3, button.mid_y())), 0u);
}

// Without a list in the options, the list, the selection and the open flag are taken from the
// view. The sample lies 5 px inside the left edge of the panel, which starts at 500 + 48 and 500 -
// 24. In run mode the panel stays hidden although the view still says open.
TEST_F(MappingOverlayRender, StepPanelComesFromTheOverlayMacroViewWhenTheOptionsLeaveItOpen) {
    const std::vector<PcMacro> macros = one_swipe_macro();
    MappingOverlayImage image = render(1001, 1001, edit_options());
    EXPECT_FALSE(drew);  // no list anywhere
    set_overlay_macro_view(&macros, 0, 1, false);
    image = render(1001, 1001, edit_options());
    EXPECT_TRUE(drew);
    EXPECT_EQ(pixel_at(image, 553, 626), 0u);
    set_overlay_macro_view(&macros, 0, 1, true);
    image = render(1001, 1001, edit_options());  // panel at (548, 476)
    EXPECT_NEAR(static_cast<int>(alpha(pixel_at(image, 553, 626))), 0xF4, 1);
    MappingOverlayOptions run;
    run.opacity = 1.0f;
    image = render(1001, 1001, run);
    EXPECT_EQ(pixel_at(image, 553, 626), 0u);  // never in run mode
}

// A null list means "use the view", an empty one means "no macros". The profile is empty here too,
// yet the image keeps its 300 * 200 * 4 zero bytes.
TEST_F(MappingOverlayRender, AnEmptyListInTheOptionsHidesTheViewsMacrosButStillGivesAnImage) {
    const std::vector<PcMacro> viewMacros = one_swipe_macro();
    const std::vector<PcMacro> none;
    set_overlay_macro_view(&viewMacros, -1, 0, false);
    MappingOverlayOptions o = edit_options();
    o.macros = &none;
    const MappingOverlayImage image = render(300, 200, o);
    EXPECT_FALSE(drew);
    EXPECT_EQ(image.pixels.size(), 300u * 200u * 4u);
    EXPECT_TRUE(all_zero(image.pixels));
}

// Each row has 16 bytes of padding, which must keep the 0x5A. A stride one byte short of w * 4 and
// a null buffer are refused with false. The centre lands on (60, 40).
TEST_F(MappingOverlayRender, DrawingIntoACallersBufferClearsItAndHonoursTheStride) {
    profile.bindings.push_back(bound_binding(500000, 500000));
    const int w = 120, h = 80, stride = w * 4 + 16;
    std::vector<uint8_t> buffer(static_cast<size_t>(stride) * h, 0x5A);
    EXPECT_TRUE(draw_mapping_overlay(buffer.data(), w, h, stride, profile, edit_options()));
    EXPECT_EQ(buffer[0], 0);                              // cleared
    EXPECT_EQ(buffer[static_cast<size_t>(w * 4)], 0x5A);  // padding untouched
    const size_t centre = static_cast<size_t>(40 * stride + 60 * 4);
    EXPECT_EQ(buffer[centre + 3], 0xCD);
    EXPECT_FALSE(draw_mapping_overlay(buffer.data(), w, h, w * 4 - 1, profile, edit_options()));
    EXPECT_FALSE(draw_mapping_overlay(nullptr, w, h, stride, profile, edit_options()));
}

// Reference pictures for eyeballing: the overlay over a dark checkerboard as binary PPM.
// The Windows build draws its text with the system font, so its pictures are kept apart.
#ifdef _WIN32
constexpr const char* kPictureSuffix = "_win64.ppm";
#else
constexpr const char* kPictureSuffix = ".ppm";
#endif

// Failing to create the directory or open the file is ignored, since the pictures are an aid and
// must not fail a test.
void save_ppm(const MappingOverlayImage& image, const std::string& stem) {
    const std::string name = stem + kPictureSuffix;
    std::error_code ec;
    const std::filesystem::path dir(ZANDREL_TEST_ARTIFACTS_DIR);
    std::filesystem::create_directories(dir, ec);
    FILE* f = std::fopen((dir / name).string().c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", image.width, image.height);
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            // An image that kept no pixels is written as background alone; pixel_at would read
            // past its empty buffer.
            const uint32_t p = image.pixels.empty() ? 0 : pixel_at(image, x, y);
            const int bg = ((x / 16 + y / 16) % 2) ? 0x30 : 0x48;
            const int a = static_cast<int>(p >> 24);
            // The colour is already multiplied by alpha, so just the background is weighted: blue
            // 23 at alpha 205 over 0x48 gives 23 + 72 * 50 / 255 = 37.
            const unsigned char rgb[3] = {static_cast<unsigned char>(((p >> 16) & 0xFF) + bg * (255 - a) / 255),
                                          static_cast<unsigned char>(((p >> 8) & 0xFF) + bg * (255 - a) / 255),
                                          static_cast<unsigned char>((p & 0xFF) + bg * (255 - a) / 255)};
            std::fwrite(rgb, 1, 3, f);
        }
    std::fclose(f);
}

// Puts each kind of element into one profile and draws it twice, first with selections and the
// step panel, then in run mode with default opacity. The step id 2 selected below is the tap added
// after the swipe.
TEST_F(MappingOverlayRender, ReferencePicturesOfAFullProfile) {
    PcKeyBinding jump = bound_binding(880000, 700000);
    jump.label = u"Space";
    PcKeyBinding fire = bound_binding(760000, 820000);
    fire.keys = {65};
    fire.label.clear();
    PcKeyBinding fresh = bound_binding(650000, 250000);
    fresh.action = PcBindingAction::None;
    fresh.label = kPcUnboundLabel;
    profile.bindings = {jump, fire, fresh};
    PcViewLock lock;
    lock.left = 550000;
    lock.top = 150000;
    lock.right = 950000;
    lock.bottom = 550000;
    lock.centreX = 750000;
    lock.centreY = 350000;
    lock.label = u"视角";
    profile.locks.push_back(lock);
    profile.compasses.push_back(PcCompass{});
    PcMenu wheel;
    wheel.centreX = 450000;
    wheel.centreY = 200000;
    PcMenu items;
    items.category = PcMenuCategory::Items;
    items.tapPoint = {420000, 600000};
    items.secondPoint = {480000, 750000};
    items.thirdPoint = {560000, 600000};
    profile.menus = {wheel, items};
    std::vector<PcMacro> macros = one_swipe_macro();
    macros[0].x = 120000;
    macros[0].y = 250000;
    PcMacroStep tap;
    tap.id = 2;
    tap.order = 2;
    tap.x1 = 250000;
    tap.y1 = 380000;
    macros[0].steps[0].x1 = 150000;
    macros[0].steps[0].y1 = 420000;
    macros[0].steps[0].x2 = 300000;
    macros[0].steps[0].y2 = 500000;
    macros[0].steps.push_back(tap);

    MappingOverlayOptions o = edit_options();
    o.selectedBinding = 0;
    o.compassSelected = true;
    o.selectedMenu = 1;
    o.macros = &macros;
    o.selectedMacro = 0;
    o.selectedStep = 2;
    o.stepPanelOpen = true;
    const MappingOverlayImage editing = render(1280, 720, o);
    EXPECT_TRUE(drew);
    save_ppm(editing, "mapping_overlay_edit");

    MappingOverlayOptions run;
    run.macros = &macros;
    const MappingOverlayImage running = render(1280, 720, run);
    EXPECT_TRUE(drew);
    save_ppm(running, "mapping_overlay_run");
}

}  // namespace
