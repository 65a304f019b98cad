// The view transform of each drawn picture reaches the compass as the phone content's size in
// picture pixels: the compass's radius is a number of those pixels, so its first move from the
// centre is a different fraction of the view in a portrait and in a landscape picture.
#include "app/view_transform_link.h"

#include <gtest/gtest.h>

#include <cmath>

#include "app/shared/win_messages.h"
#include "tests/devicelink/scripted_runner.h"
#include "tests/mapping/daemon_link_fakes.h"
#include "tests/mapping/look_test_support.h"

namespace {

using namespace looktest;

constexpr int kW = 0x57, kD = 0x44;
constexpr int kCentre = 500000;
constexpr double kInnerRadiusPixels = 200;  // innerRadius 100000: compass_pixel_radius gives 200

class ViewTransformLink : public ::testing::Test {
protected:
    ViewTransformLink() {
        PcCompass c;
        c.centreX = kCentre;
        c.centreY = kCentre;
        c.mode = 1;  // fixed: the first move goes straight onto the rim
        c.slot = 1;
        c.groups[PcCompass::Up].keys = {kW};
        c.groups[PcCompass::Right].keys = {kD};
        profile.compasses.push_back(c);
        rec.clock = &clock;
        compass.set_callbacks({[this](int s, int x, int y) { return rec.down(s, x, y); },
                               [this](int s, int x, int y) { return rec.move(s, x, y); },
                               [this](int s) { return rec.up(s); }});
        compass.set_profile_source([this]() -> const PcMappingProfile& { return profile; });
    }

    PcLookServices services() {
        PcLookServices s;
        s.nowNs = [this] { return clock.ns; };
        s.random01 = [] { return 0.5; };
        s.window = &lookWindow;
        s.keyState = &keys;
        s.hasFocus = [] { return true; };
        return s;
    }

    // The picture drawn 1:1 at the client's origin.
    static ViewTransform picture(int width, int height) {
        return ViewTransform{true, 0, 0, static_cast<float>(width), static_cast<float>(height), width, height};
    }

    // The first move of the touch after its press, with one key held.
    TouchEvent first_move(int key) {
        keys.down.fill(false);
        keys.down[static_cast<std::size_t>(key)] = true;
        for (int i = 0; i < 2; ++i) {
            clock.advance_ms(1);
            compass.tick();
        }
        EXPECT_EQ(rec.events.size(), 2u);
        return rec.events.size() == 2 ? rec.events[1] : TouchEvent{};
    }

    FakeClock clock;
    FakeWindow lookWindow;
    FakeKeys keys;
    Recorder rec;
    PcMappingProfile profile;
    PcCompassController compass{services()};

    ScriptedRunner runner;
    FakeDaemonTransport transport;
    FakeDaemonHost host;
    FakeMirrorWindow touchWindow;
    PcDirectTouchInput touch{touchWindow, runner, transport, host};
};

// The rim point as the compass's maths gives it for a view of width x height pixels.
int rim(double pixels, int side) { return static_cast<int>(std::lround(kCentre + pixels * 1e6 / side)); }

TEST_F(ViewTransformLink, RightKeyMovesTheWidthOfTheRadiusInPortraitAndLandscapePictures) {
    struct Case {
        const char* name;
        int width, height;
    } const cases[] = {{"portrait", 1080, 1920}, {"landscape", 1920, 1080}};
    std::vector<int> moves;
    for (const Case& c : cases) {
        compass.reset();  // lifts the touch of the case before
        rec.events.clear();
        hand_view_transform(picture(c.width, c.height), touch, compass);
        const TouchEvent move = first_move(kD);
        EXPECT_EQ(move.kind, TouchEvent::Move) << c.name;
        EXPECT_EQ(move.x, rim(kInnerRadiusPixels, c.width)) << c.name;
        EXPECT_EQ(move.y, kCentre) << c.name;
        moves.push_back(move.x);
    }
    EXPECT_EQ(moves[0], 685185);  // 200 of 1080 pixels
    EXPECT_EQ(moves[1], 604167);  // 200 of 1920 pixels
}

TEST_F(ViewTransformLink, UpKeyMovesTheHeightOfTheRadius) {
    hand_view_transform(picture(1080, 1920), touch, compass);
    EXPECT_EQ(first_move(kW).y, 2 * kCentre - rim(kInnerRadiusPixels, 1920));
    compass.reset();
    rec.events.clear();
    hand_view_transform(picture(1920, 1080), touch, compass);
    EXPECT_EQ(first_move(kW).y, 2 * kCentre - rim(kInnerRadiusPixels, 1080));
}

// Once the phone's size is known (the deployment asked adb), only its content counts: a 1080 x
// 2400 phone in a 1080 x 1920 picture is 864 x 1920 picture pixels, with bars left and right.
TEST_F(ViewTransformLink, AKnownPhoneSizeMakesTheContentAndNotThePictureTheView) {
    runner.on(" get-state", 0, "device");
    runner.on(" shell wm size", 0, "Physical size: 1080x2400\n");
    InputDaemonConfig config;
    config.serial = "R58M123";
    ASSERT_TRUE(touch.start(touchWindow.handle, config));
    hand_view_transform(picture(1080, 1920), touch, compass);
    EXPECT_EQ(first_move(kD).x, rim(kInnerRadiusPixels, 864));
}

TEST_F(ViewTransformLink, NoPictureLeavesTheCompassOnItsOwnViewSize) {
    lookWindow.width = 800;
    compass.on_window_message(lookWindow.handle, winmsg::kSetFocus, 0, 0);
    hand_view_transform(ViewTransform{}, touch, compass);
    EXPECT_EQ(first_move(kD).x, rim(kInnerRadiusPixels, 800));
}

}  // namespace
