/*
 * Drives the compass options form without a window, by handing it pointer and key events in client
 * coordinates and reading its record, its drag state and the outcome of each call. Opening the
 * form brings the seed into range. A press in a slider's band then starts a drag, and the press,
 * the moves and the release set the value from the pointer's x, with a paired value pushed along
 * where the two must keep a distance. The layout follows from the client size, so pointer events
 * pass that size along.
 */
#include "ui/dialogs/compass_options.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/shared/win_messages.h"
#include "option_dialog_test_support.h"

namespace {

using namespace compass_options;

// A 600 x 600 client puts the 560 x 530 card at (20, 35).
constexpr FormClient kClient{600, 600};
// The card's edges, 20 + 560 = 580 and 35 + 530 = 565, so that expected points can be given
// relative to the card.
constexpr int32_t L = 20, T = 35, R = 580, B = 565;

PopupRect track(int32_t slider) { return slider_geometry(slider, card_rect(kClient.width, kClient.height)).track; }

// Press, move and release on a slider's track at the fraction t of its width.
void drag_to(CompassOptionsForm& form, int32_t slider, double t) {
    // After the press the pointer goes 200 pixels further down, so the drag works only if x alone
    // decides the value. At t = 1 the x is the track's right edge.
    const PopupRect r = track(slider);
    const int32_t y = r.top + 2;
    form.press(r.left + 1, y, kClient.width, kClient.height);
    const int32_t x = r.left + static_cast<int32_t>(t * r.width() + 0.5);
    form.move(x, y + 200, kClient.width, kClient.height);
    form.release(x, y + 200, kClient.width, kClient.height);
}

TEST(CompassOptions, SeedsAreClampedToTheDialogsRangesOnOpening) {
    struct Case {
        const char* what;
        void (*set)(PcCompassOptions&);
        bool (*check)(const PcCompassOptions&);
    };
    const std::vector<Case> cases{
        {"inner 30000 from a file opens as 80000", [](PcCompassOptions& o) { o.innerRadius = 30000; },
         [](const PcCompassOptions& o) { return o.innerRadius == 80000; }},
        {"radii keep whole thousands",
         [](PcCompassOptions& o) {
             // Thousands are cut, not rounded: 100999 gives 100000, where rounding would give
             // 101000.
             o.innerRadius = 100999;
             o.outerRadius = 200500;
         },
         [](const PcCompassOptions& o) { return o.innerRadius == 100000 && o.outerRadius == 200000; }},
        {"outer at least inner + 30",
         [](PcCompassOptions& o) {
             // The inner radius wins: it keeps its 140000 and the outer one is raised to 140000 +
             // 30000. The sector limits below behave the same way, with a distance of 1.
             o.innerRadius = 140000;
             o.outerRadius = 100000;
         },
         [](const PcCompassOptions& o) { return o.outerRadius == 170000; }},
        {"outer at most 250", [](PcCompassOptions& o) { o.outerRadius = 400000; },
         [](const PcCompassOptions& o) { return o.outerRadius == 250000; }},
        {"speeds 15..30",
         [](PcCompassOptions& o) {
             o.speedX = 2;
             o.speedY = 99;
         },
         [](const PcCompassOptions& o) { return o.speedX == 15 && o.speedY == 30; }},
        {"sectors",
         [](PcCompassOptions& o) {
             o.forwardSector = 5;
             o.diagonalSector = 70;
             o.sectorSpeed = 0;
         },
         [](const PcCompassOptions& o) {
             return o.forwardSector == 25 && o.diagonalSector == 60 && o.sectorSpeed == 1;
         }},
        {"max sector above min",
         [](PcCompassOptions& o) {
             o.minSector = 95;
             o.maxSector = 50;
         },
         [](const PcCompassOptions& o) { return o.minSector == 95 && o.maxSector == 96; }},
        {"mouse and duration",
         [](PcCompassOptions& o) {
             o.mouseMax = 81;
             o.mouseSpeed = 1;
             o.duration = 500;
         },
         [](const PcCompassOptions& o) { return o.mouseMax == 80 && o.mouseSpeed == 5 && o.duration == 1000; }},
    };
    for (const Case& c : cases) {
        PcCompassOptions seed;
        c.set(seed);
        const CompassOptionsForm form(seed);
        EXPECT_TRUE(c.check(form.record())) << c.what;
    }
}

// Halves go up: the middle of 15 to 30 is 22.5 and gives 23. The duration moves in whole
// thousands, so 4500, the middle of 1000 to 8000, becomes 5000. The outer radius has 170000 in its
// middle and 250000 at its right end, so its track starts at 90000; the left end gives 130000
// because the inner radius stands at 100000.
TEST(CompassOptions, EachSliderRunsItsRangeAlongItsTrack) {
    struct Case {
        int32_t slider;
        int32_t PcCompassOptions::*field;
        int32_t atLeft, atMiddle, atRight;
    };
    const std::vector<Case> cases{
        {kInnerRadius, &PcCompassOptions::innerRadius, 80000, 115000, 150000},
        {kOuterRadius, &PcCompassOptions::outerRadius, 130000, 170000, 250000},  // left end raised to inner + 30
        {kSpeedX, &PcCompassOptions::speedX, 15, 23, 30},
        {kSpeedY, &PcCompassOptions::speedY, 15, 23, 30},
        {kForwardSector, &PcCompassOptions::forwardSector, 25, 68, 110},
        {kDiagonalSector, &PcCompassOptions::diagonalSector, 15, 38, 60},
        {kMinSector, &PcCompassOptions::minSector, 5, 50, 95},
        {kMaxSector, &PcCompassOptions::maxSector, 34, 53, 100},  // at least min (33) + 1
        {kSectorSpeed, &PcCompassOptions::sectorSpeed, 1, 6, 10},
        {kMouseMax, &PcCompassOptions::mouseMax, 5, 43, 80},
        {kMouseSpeed, &PcCompassOptions::mouseSpeed, 5, 28, 50},
        {kDuration, &PcCompassOptions::duration, 1000, 5000, 8000},
    };
    for (const Case& c : cases) {
        // A new form for each slider, because moving one radius or sector limit can push its
        // partner and would upset the values expected later.
        CompassOptionsForm form{PcCompassOptions{}};
        drag_to(form, c.slider, 0.0);
        EXPECT_EQ(form.record().*c.field, c.atLeft) << "slider " << c.slider << " at its left end";
        drag_to(form, c.slider, 0.5);
        EXPECT_EQ(form.record().*c.field, c.atMiddle) << "slider " << c.slider << " in its middle";
        drag_to(form, c.slider, 1.0);
        EXPECT_EQ(form.record().*c.field, c.atRight) << "slider " << c.slider << " at its right end";
        EXPECT_FALSE(form.dragging());
    }
}

// The seed's outer radius of 150000 is below 150000 + 30000, so the drag has to lift it to 180000.
// The card shows radii in thousands, hence the text 180.
TEST(CompassOptions, DraggingTheInnerRadiusToItsEndRaisesTheOuterOne) {
    PcCompassOptions seed;
    seed.outerRadius = 150000;
    CompassOptionsForm form(seed);
    drag_to(form, kInnerRadius, 1.0);
    EXPECT_EQ(form.record().innerRadius, 150000);
    EXPECT_EQ(form.record().outerRadius, 180000);
    EXPECT_TRUE(shows(form, kClient, u"180"));
    CompassOptionsForm sectors{PcCompassOptions{}};
    drag_to(sectors, kMinSector, 1.0);
    EXPECT_EQ(sectors.record().minSector, 95);
    EXPECT_EQ(sectors.record().maxSector, 96);
    EXPECT_TRUE(shows(sectors, kClient, u"96%"));
}

TEST(CompassOptions, APressGrabsASliderAnywhereInItsBandAndTheDragFollowsBeyondIt) {
    CompassOptionsForm form{PcCompassOptions{}};
    const PopupRect band = slider_geometry(kSpeedX, card_rect(kClient.width, kClient.height)).band;
    EXPECT_EQ(band, (PopupRect{L + 90, T + 134, L + 254, T + 176}));
    // The band's top left corner belongs to the band. The press itself already sets the value,
    // before any move.
    EXPECT_EQ(form.press(band.left, band.top, kClient.width, kClient.height), DialogOutcome::Repaint);
    EXPECT_TRUE(form.dragging());
    EXPECT_EQ(form.record().speedX, 15) << "left of the track counts as its left end";
    form.move(R + 300, 0, kClient.width, kClient.height);
    EXPECT_EQ(form.record().speedX, 30) << "the pointer far right of the window still moves the slider";
    EXPECT_EQ(form.release(L - 100, 900, kClient.width, kClient.height), DialogOutcome::Repaint);
    EXPECT_EQ(form.record().speedX, 15) << "the release point is applied once more";
    EXPECT_FALSE(form.dragging());
    // This x is 260 from the card's left edge, past the band's right edge at 254, so no drag
    // starts and nothing needs a repaint.
    EXPECT_EQ(form.press(L + 260, T + 150, kClient.width, kClient.height), DialogOutcome::None)
        << "between the columns";
    EXPECT_FALSE(form.dragging());
    form.press(band.left + 50, band.top + 5, kClient.width, kClient.height);
    // Ends the drag without a release point; the move that follows must find no drag and return
    // None.
    form.cancel_drag();
    EXPECT_FALSE(form.dragging());
    EXPECT_EQ(form.move(band.right, band.top + 5, kClient.width, kClient.height), DialogOutcome::None);
}

TEST(CompassOptions, ButtonsWorkOnlyWhenNoSliderIsDragged) {
    CompassOptionsForm form{PcCompassOptions{}};
    const std::vector<DialogControl> controls = form.controls(kClient.width, kClient.height);
    struct Case {
        int32_t x, y, control;
    };
    // Points near opposite corners pin down a button's area. The last point, 150 from the card's
    // left edge, lies in the gap between the buttons hit at 147 and at 160, and 0 means no
    // control.
    const std::vector<Case> hits{
        {R - 34, T + 8, kClose},         {R - 11, T + 31, kClose},    {L + 20, B - 44, kCancel},
        {L + 131, B - 15, kCancel},      {R - 132, B - 44, kConfirm}, {R - 21, B - 15, kConfirm},
        {L + 20, T + 40, kFixed},        {L + 147, T + 65, kFixed},   {L + 160, T + 40, kShake},
        {L + 300, T + 40, kReverse},     {R - 21, T + 65, kReverse},  {L + 288, T + 302, kMouseSteady},
        {R - 25, T + 327, kMouseSteady}, {L + 150, T + 50, 0},
    };
    for (const Case& c : hits) EXPECT_EQ(hit_test_controls(controls, c.x, c.y), c.control) << c.x << "," << c.y;

    EXPECT_TRUE(drawn_selected(form, kClient, u"固定"));
    EXPECT_EQ(click_control(form, kClient, kShake), DialogOutcome::Repaint);
    EXPECT_EQ(form.record().mode, 2);
    EXPECT_TRUE(drawn_selected(form, kClient, u"晃动"));
    EXPECT_TRUE(shows(form, kClient, u"反转关"));
    click_control(form, kClient, kReverse);
    EXPECT_TRUE(form.record().reverse);
    EXPECT_TRUE(drawn_selected(form, kClient, u"反转开"));
    click_control(form, kClient, kMouseSteady);
    EXPECT_TRUE(form.record().mouseSteady);
    EXPECT_TRUE(drawn_selected(form, kClient, u"鼠标稳定：开"));

    // A drag that ends over a button is no click on it.
    const PopupRect cancel = control_rect(controls, kCancel);
    // The slider took the press, so the release belongs to the drag and returns Repaint instead of
    // Cancel.
    form.press(track(kSpeedY).left, track(kSpeedY).top, kClient.width, kClient.height);
    EXPECT_EQ(form.release(cancel.left + 5, cancel.top + 5, kClient.width, kClient.height), DialogOutcome::Repaint);
    // The form only reports an outcome and does not close itself, so after a Cancel it still
    // answers Escape and the confirm button.
    EXPECT_EQ(click_control(form, kClient, kClose), DialogOutcome::Cancel);
    EXPECT_EQ(form.key(vk::kEscape), DialogOutcome::Cancel);
    EXPECT_EQ(click_control(form, kClient, kConfirm), DialogOutcome::Confirm);
}

TEST(CompassOptions, SlidersDrawTheirKnobAtTheValue) {
    const PopupRect r{100, 50, 252, 62};
    EXPECT_EQ(knob_x(r, 15, 15, 30), 100);
    EXPECT_EQ(knob_x(r, 30, 15, 30), 252);
    EXPECT_EQ(knob_x(r, 99, 15, 30), 252) << "outside the range the knob stays on the track";
    EXPECT_EQ(knob_x(r, 20, 15, 30), 151);  // 5 / 15 * 152 = 50.67
    // With equal ends the span is 0 and cannot be divided by, so the knob rests at the left end.
    EXPECT_EQ(knob_x(r, 5, 5, 5), 100) << "an empty range";
    PopupDrawList d;
    draw_slider_row(d, kLabelFont, kValueFont, r, u"X速度", 20, 15, 30, u"");
    const PopupDrawItem* label = d.find_text(u"X速度");
    ASSERT_NE(label, nullptr);
    // The label ends 8 pixels left of the track and reaches 4 pixels above and below it. The
    // value's box starts 2 pixels under the track and has the track's width.
    EXPECT_EQ(label->rect, (PopupRect{16, 46, 92, 66}));
    const PopupDrawItem* value = d.find_text(u"20");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->rect, (PopupRect{100, 64, 252, 80}));
    bool knob = false;
    for (const PopupDrawItem& i : d.items()) {
        // The knob is centred on the value: 14 wide around x = 151 and 22 high around the track's
        // middle, (50 + 62) / 2 = 56.
        if (i.kind == PopupDrawItem::Kind::FillRoundRect && i.rect == PopupRect{144, 45, 158, 67}) knob = true;
    }
    EXPECT_TRUE(knob);
}

}  // namespace
