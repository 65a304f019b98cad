#include "mapping/daemonlink/direct_touch_input.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "daemon/input_codes.h"
#include "devicelink/adb_target.h"
#include "devicelink/device_presence.h"
#include "mapping/controllers/key_codes.h"
#include "mapping/daemonlink/linux_key_codes.h"
#include "tests/devicelink/scripted_runner.h"
#include "tests/mapping/daemon_link_fakes.h"
#include "tests/tools/phonesim/dispatch_touchscreen.h"

namespace {

using ::testing::ElementsAre;

using pc_msg::kKillFocus;
using pc_msg::kCancelMode;
using pc_msg::kKeyDown;
using pc_msg::kKeyUp;
using pc_msg::kSysKeyDown;
using pc_msg::kMouseMove;
using pc_msg::kLButtonDown;
using pc_msg::kLButtonUp;
using pc_msg::kMouseWheel;
constexpr std::uint32_t kPaint = 0x000F;

std::intptr_t point(int x, int y) {
    return static_cast<std::intptr_t>((static_cast<std::uint32_t>(y & 0xFFFF) << 16) |
                                      static_cast<std::uint32_t>(x & 0xFFFF));
}
std::uintptr_t wheel(int delta) { return static_cast<std::uintptr_t>(static_cast<std::uint16_t>(delta)) << 16; }

// A left Alt press as Windows reports it: scan code 0x38, repeat count 1.
constexpr std::intptr_t kLeftAltDown = 0x00380001;
constexpr std::intptr_t kRightCtrlDown = 0x011D0001;
constexpr std::intptr_t kRepeatBit = 0x40000000;

class DirectTouchTest : public ::testing::Test {
protected:
    DirectTouchTest() {
        runner.on(" get-state", 0, "device");
        window.environment[kAndroidScreenVariable] = "1080x2400";
        config.serial = "R58M123";
        config.portraitRotation = 0;
        config.landscapeRotation = 1;
    }

    void start() {
        ASSERT_TRUE(input.start(window.handle, config));
        transport.sent.clear();
    }

    bool message(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam) {
        std::intptr_t result = -1;
        const bool handled = input.on_window_message(window.handle, msg, wParam, lParam, result);
        EXPECT_EQ(result, 0);
        return handled;
    }

    // The picture drawn 1:1 over the whole client area.
    void show_landscape_picture() {
        input.on_frame_size(1920, 1080);
        input.set_view_transform(0, 0, 1920, 1080, 1920, 1080);
    }

    std::vector<InputDaemonPacket> take_packets() {
        auto packets = transport.packets();
        transport.sent.clear();
        return packets;
    }

    ScriptedRunner runner;
    FakeDaemonTransport transport;
    FakeDaemonHost host;
    FakeMirrorWindow window;
    InputDaemonConfig config;
    PcDirectTouchInput input{window, runner, transport, host};
};

MATCHER_P(IsPacket, expected, "") { return same_packet(arg, expected); }

auto Packet(InputDaemonCommand command, std::int32_t p0 = 0, std::int32_t p1 = 0, std::int32_t p2 = 0,
            std::int32_t p3 = 0, std::int32_t p4 = 0) {
    return IsPacket(packet_of(command, p0, p1, p2, p3, p4));
}

TEST(ContentRectangle, FitsThePhoneAspectTurnedLikeThePicture) {
    struct Case {
        std::int32_t fw, fh, pw, ph;
        double left, top, width, height;
    };
    const Case cases[] = {
        {1920, 1080, 1080, 2400, 0, 108, 1920, 864},  // landscape picture, bars top and bottom
        {1080, 1920, 1080, 2400, 108, 0, 864, 1920},  // portrait picture, bars left and right
        {1920, 1080, 2400, 1080, 0, 108, 1920, 864},  // phone size already landscape
        {1080, 2400, 1080, 2400, 0, 0, 1080, 2400},   // same aspect: the whole picture
        {1000, 1000, 1080, 2400, 0, 275, 1000, 450},  // a square picture counts as landscape
        {1920, 1080, 0, 0, 420, 0, 1080, 1080},       // sides below 1 count as 1: a square phone
    };
    for (const Case& c : cases) {
        const ContentRect rect = content_rect_for(c.fw, c.fh, c.pw, c.ph);
        EXPECT_NEAR(rect.left, c.left, 1e-9) << c.fw << "x" << c.fh << " phone " << c.pw << "x" << c.ph;
        EXPECT_NEAR(rect.top, c.top, 1e-9);
        EXPECT_NEAR(rect.width, c.width, 1e-9);
        EXPECT_NEAR(rect.height, c.height, 1e-9);
    }
}

TEST(AndroidScreenVariable, ThePlatformWindowReadsItFromTheProcessEnvironment) {
    std::string value = "left alone";
#ifdef _WIN32
    ASSERT_EQ(_putenv_s(kAndroidScreenVariable, "720x1280"), 0);
#else
    ASSERT_EQ(setenv(kAndroidScreenVariable, "720x1280", 1), 0);
#endif
    EXPECT_TRUE(platform_direct_touch_window().read_environment(kAndroidScreenVariable, value));
    EXPECT_EQ(value, "720x1280");
#ifdef _WIN32
    ASSERT_EQ(_putenv_s(kAndroidScreenVariable, ""), 0);  // an empty value removes it
#else
    ASSERT_EQ(unsetenv(kAndroidScreenVariable), 0);
#endif
    value = "left alone";
    EXPECT_FALSE(platform_direct_touch_window().read_environment(kAndroidScreenVariable, value));
    EXPECT_EQ(value, "left alone");
}

TEST(AndroidScreenVariable, ReadsTheFirstPositiveSizeAnywhereInTheText) {
    struct Case {
        std::string value;
        bool found;
        std::int32_t width, height;
    };
    const Case cases[] = {
        {"1080x2400", true, 1080, 2400},
        {"screen=1440x3200;", true, 1440, 3200},
        {"0x5 720x1280", true, 720, 1280},
        {"1080x 2400", true, 1080, 2400},
        {"1080X2400", false, 0, 0},
        {"1080x-2400", false, 0, 0},
        {"", false, 0, 0},
        {"x", false, 0, 0},
        {"99999999999x5", true, 2147483647, 5},
    };
    for (const Case& c : cases) {
        std::int32_t w = 0;
        std::int32_t h = 0;
        EXPECT_EQ(parse_android_screen_variable(c.value, w, h), c.found) << c.value;
        if (c.found) {
            EXPECT_EQ(w, c.width) << c.value;
            EXPECT_EQ(h, c.height) << c.value;
        }
    }
}

TEST_F(DirectTouchTest, AClickOnThePictureCentreTouchesThePhoneCentre) {
    start();
    show_landscape_picture();
    take_packets();
    EXPECT_TRUE(message(kLButtonDown, 0, point(960, 540)));
    EXPECT_THAT(take_packets(), ElementsAre(Packet(InputDaemonCommand::TouchDown, 0, 500000, 500000)));
    EXPECT_EQ(window.captured, window.handle);
    EXPECT_EQ(window.focusCalls, 1);
}

TEST_F(DirectTouchTest, AClickOnTheBarsIsSwallowedWithoutATouch) {
    start();
    show_landscape_picture();
    take_packets();
    EXPECT_TRUE(message(kLButtonDown, 0, point(960, 100)));
    EXPECT_TRUE(take_packets().empty());
    EXPECT_FALSE(input.mouse_touch_down());
    EXPECT_FALSE(message(kLButtonUp, 0, point(960, 100)));
}

TEST_F(DirectTouchTest, ADragIsADownMovesAndAnUp) {
    start();
    show_landscape_picture();
    take_packets();
    message(kLButtonDown, 0, point(0, 108));
    EXPECT_FALSE(message(kMouseMove, 0, point(480, 324)));
    EXPECT_FALSE(message(kMouseMove, 0, point(480, 324)));  // unchanged, still sent
    EXPECT_FALSE(message(kMouseMove, 0, point(480, 20)));   // off the content: the touch stays
    EXPECT_TRUE(message(kLButtonUp, 0, point(1440, 756)));
    EXPECT_THAT(take_packets(), ElementsAre(Packet(InputDaemonCommand::TouchDown, 0, 0, 0),
                                            Packet(InputDaemonCommand::TouchMove, 0, 250000, 250000),
                                            Packet(InputDaemonCommand::TouchMove, 0, 250000, 250000),
                                            Packet(InputDaemonCommand::TouchMove, 0, 750000, 750000),
                                            Packet(InputDaemonCommand::TouchUp, 0)));
    EXPECT_EQ(window.captured, nullptr);
    EXPECT_FALSE(input.mouse_touch_down());
}

TEST_F(DirectTouchTest, MouseMovesWithoutAHeldButtonSendNothing) {
    start();
    show_landscape_picture();
    take_packets();
    message(kMouseMove, 0, point(500, 500));
    EXPECT_TRUE(take_packets().empty());
}

TEST_F(DirectTouchTest, UsesTheConfiguredSlotForTheMouseTouch) {
    config.touchSlot = 9;
    start();
    show_landscape_picture();
    take_packets();
    message(kLButtonDown, 0, point(960, 540));
    message(kLButtonUp, 0, point(960, 540));
    EXPECT_THAT(take_packets(), ElementsAre(Packet(InputDaemonCommand::TouchDown, 9, 500000, 500000),
                                            Packet(InputDaemonCommand::TouchMove, 9, 500000, 500000),
                                            Packet(InputDaemonCommand::TouchUp, 9)));
}

TEST_F(DirectTouchTest, MapsThroughTheViewTransformOfALetterboxedPicture) {
    start();
    input.on_frame_size(1920, 1080);
    input.set_view_transform(100, 50, 960, 540, 1920, 1080);
    std::int32_t x = -1;
    std::int32_t y = -1;
    EXPECT_TRUE(input.map_client_point(window.handle, 580, 320, x, y));
    EXPECT_EQ(x, 500000);
    EXPECT_EQ(y, 500000);
    EXPECT_FALSE(input.map_client_point(window.handle, 99, 320, x, y));
    EXPECT_FALSE(input.map_client_point(window.handle, 1060, 320, x, y));
    EXPECT_FALSE(input.map_client_point(nullptr, 580, 320, x, y));
}

TEST_F(DirectTouchTest, WithoutAViewTransformTheClientAreaShowsTheAnnouncedPicture) {
    window.clientWidth = 960;
    window.clientHeight = 540;
    start();
    input.on_frame_size(1920, 1080);
    std::int32_t x = -1;
    std::int32_t y = -1;
    EXPECT_TRUE(input.map_client_point(window.handle, 480, 270, x, y));
    EXPECT_EQ(x, 500000);
    EXPECT_EQ(y, 500000);
}

TEST_F(DirectTouchTest, PortraitPictureHasItsBarsLeftAndRight) {
    start();
    input.on_frame_size(1080, 1920);
    input.set_view_transform(0, 0, 1080, 1920, 1080, 1920);
    std::int32_t x = -1;
    std::int32_t y = -1;
    EXPECT_FALSE(input.map_frame_pixel(100, 960, 1080, 1920, true, x, y));
    EXPECT_TRUE(input.map_frame_pixel(108, 960, 1080, 1920, true, x, y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 500000);
    EXPECT_TRUE(input.map_frame_pixel(540, 1919, 1080, 1920, true, x, y));
    EXPECT_EQ(x, 500000);
    EXPECT_EQ(y, 999479);
    std::int32_t w = 0;
    std::int32_t h = 0;
    input.oriented_phone_size(w, h);
    EXPECT_EQ(w, 864);
    EXPECT_EQ(h, 1920);
}

TEST_F(DirectTouchTest, NormalizedPointsLandOnTheContentEdges) {
    start();
    show_landscape_picture();
    std::int32_t x = -1;
    std::int32_t y = -1;
    EXPECT_TRUE(input.map_normalized_point(0, 0, x, y));
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_TRUE(input.map_normalized_point(-50, 2000000, x, y));  // clamped to the picture first
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 1000000);
}

// The mapping of the controllers' points: the picture's edges and middle are the content's, with
// nothing lost to a pixel grid (500000 once became 499740, 1000000 became 999479).
TEST_F(DirectTouchTest, NormalizedPointsMapTheEdgesAndTheMiddleExactly) {
    start();
    struct Case {
        int frameWidth, frameHeight;
        std::int32_t x, y, wantX, wantY;
    };
    const Case cases[] = {
        // 1920 x 1080 picture of a 1080 x 2400 phone: bars of 108 rows above and below.
        {1920, 1080, 500000, 500000, 500000, 500000},
        {1920, 1080, 1000000, 1000000, 1000000, 1000000},
        {1920, 1080, 250000, 100000, 250000, 0},       // on the top bar: the content's top edge
        {1920, 1080, 750000, 300000, 750000, 250000},  // (324 - 108) / 864
        // A picture of the phone's own shape: the content is the whole picture.
        {1080, 2400, 500000, 500000, 500000, 500000},
        {1080, 2400, 1000000, 1000000, 1000000, 1000000},
        {1080, 2400, 1, 999999, 1, 999999},
    };
    for (const Case& c : cases) {
        input.on_frame_size(c.frameWidth, c.frameHeight);
        input.set_view_transform(0, 0, static_cast<float>(c.frameWidth), static_cast<float>(c.frameHeight),
                                 c.frameWidth, c.frameHeight);
        std::int32_t x = -1;
        std::int32_t y = -1;
        EXPECT_TRUE(input.map_normalized_point(c.x, c.y, x, y));
        EXPECT_EQ(x, c.wantX) << c.frameWidth << "x" << c.frameHeight << " at " << c.x << "," << c.y;
        EXPECT_EQ(y, c.wantY) << c.frameWidth << "x" << c.frameHeight << " at " << c.x << "," << c.y;
    }
}

TEST_F(DirectTouchTest, PhoneLengthsAreMillionthsOfTheContentHeight) {
    start();
    show_landscape_picture();
    EXPECT_EQ(input.pixels_to_content_ppm(300), 277778);  // 300 * 1000000 / 1080, rounded
    std::int32_t w = 0;
    std::int32_t h = 0;
    input.oriented_phone_size(w, h);
    EXPECT_EQ(w, 1920);
    EXPECT_EQ(h, 864);
}

TEST_F(DirectTouchTest, AskedAdbForThePhoneSizeWhenTheVariableIsUnset) {
    window.environment.clear();
    runner.on(" shell wm size", 0, "Physical size: 1080x2400\n");
    start();
    EXPECT_THAT(runner.lines(), ::testing::Contains("\"adb\" -s \"R58M123\" shell wm size 2>&1"));
    show_landscape_picture();
    std::int32_t x = -1;
    std::int32_t y = -1;
    EXPECT_FALSE(input.map_frame_pixel(960, 100, 1920, 1080, true, x, y));
}

TEST_F(DirectTouchTest, WithoutAnyPhoneSizeTheWholePictureIsTheContentAndTheGeometryRunsNoAdb) {
    window.environment.clear();
    start();
    const std::size_t before = runner.lines().size();
    show_landscape_picture();
    std::int32_t x = -1;
    std::int32_t y = -1;
    EXPECT_TRUE(input.map_frame_pixel(960, 54, 1920, 1080, true, x, y));
    EXPECT_EQ(y, 50000);
    EXPECT_TRUE(input.map_normalized_point(500000, 50000, x, y));
    EXPECT_EQ(y, 50000);
    // The deployment asked adb and learned nothing. The geometry runs on the window's thread at the
    // first touch; an adb run there (two commands, each up to its time limit) would freeze the window.
    EXPECT_EQ(runner.lines().size(), before);
}

TEST_F(DirectTouchTest, ALateSizeIsStoredTurnedLikeThePicture) {
    window.environment.clear();
    start();
    window.environment[kAndroidScreenVariable] = "1080x2400";
    show_landscape_picture();
    std::int32_t x = -1;
    std::int32_t y = -1;
    EXPECT_FALSE(input.map_frame_pixel(960, 100, 1920, 1080, true, x, y));
    EXPECT_EQ(input.pixels_to_content_ppm(300), 277778);
}

// A finger held while the phone's size comes and the picture then turns keeps the geometry it went
// down in, the picture's size of its press too: its points, and the content's size counted for it,
// stay those of that picture as a whole (in range at every corner), while a finger pressed after
// lands on the turned picture's content, between bars above and below.
TEST_F(DirectTouchTest, AFingerHeldWhileTheSizeComesAndThePictureTurnsKeepsItsGeometryTurned) {
    constexpr std::int32_t kHeld = 5, kLater = 6;
    window.environment.clear();
    start();
    input.on_frame_size(720, 1280);
    input.set_view_transform(0, 0, 720, 1280, 720, 1280);
    std::int32_t x = -1;
    std::int32_t y = -1;
    ASSERT_TRUE(input.map_finger_point(kHeld, true, 250000, 100000, x, y));
    EXPECT_EQ(x, 250000);
    EXPECT_EQ(y, 100000);
    window.environment[kAndroidScreenVariable] = "1080x2400";  // read at the next use
    input.on_frame_size(1280, 720);
    input.set_view_transform(0, 0, 1280, 720, 1280, 720);
    struct Case {
        std::int32_t slot;
        bool press;
        std::int32_t x, y, wantX, wantY;
    } const cases[] = {
        {kHeld, false, 250000, 100000, 250000, 100000},
        {kHeld, false, 1000000, 1000000, 1000000, 1000000},
        {kHeld, false, 0, 0, 0, 0},
        {kLater, true, 250000, 100000, 250000, 0},  // 72 rows into the picture: the content's top
        {kLater, false, 1000000, 500000, 1000000, 500000},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(input.map_finger_point(c.slot, c.press, c.x, c.y, x, y));
        EXPECT_EQ(x, c.wantX) << "slot " << c.slot << " at " << c.x << "," << c.y;
        EXPECT_EQ(y, c.wantY) << "slot " << c.slot << " at " << c.x << "," << c.y;
    }
    std::int32_t w = 0;
    std::int32_t h = 0;
    ASSERT_TRUE(input.finger_content_size(kHeld, w, h));
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 1280);
    ASSERT_TRUE(input.finger_content_size(kLater, w, h));
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 576);
    input.send_touch_up(kHeld);  // let go: the size of this moment
    ASSERT_TRUE(input.finger_content_size(kHeld, w, h));
    EXPECT_EQ(h, 576);
}

// The packets laid onto a 1080 x 2400 touchscreen (one raw unit a pixel) by the daemon's own
// dispatch: where the finger on `slot` is after each of them.
std::vector<std::pair<std::int32_t, std::int32_t>> finger_on_phone(const std::vector<InputDaemonPacket>& packets,
                                                                   std::int32_t slot) {
    DispatchTouchscreen screen(1080, 2400);
    std::vector<std::pair<std::int32_t, std::int32_t>> at;
    for (const InputDaemonPacket& p : packets) {
        screen.apply(p);
        if (screen.holds(slot)) at.emplace_back(screen.slot(slot).x, screen.slot(slot).y);
    }
    return at;
}

// A finger down at (300000, 500000) of a landscape picture, then F8 or the picture turning, then a
// move of a thousandth of the picture: on the phone it moves by about a pixel or two, not across the
// screen (it went from (540, 719) to (539, 1677) after F8), for a controller's finger and the drag.
TEST_F(DirectTouchTest, AHeldFingerMovesOnThePhoneOnlyByItsOwnMoveAcrossF8AndThePictureTurning) {
    struct Case {
        const char* name;
        bool drag;
        bool turn;  // else F8
    } const cases[] = {
        {"F8", false, false},
        {"the picture turning", false, true},
        {"F8 under the drag", true, false},
        {"the picture turning under the drag", true, true},
    };
    const auto change = [this](bool turn) {
        if (!turn) {
            EXPECT_TRUE(message(kKeyDown, vk_code::kF8, 0x00420001));
            return;
        }
        input.on_frame_size(1080, 1920);
        input.set_view_transform(0, 0, 1080, 1920, 1080, 1920);
    };
    constexpr std::int32_t kSlot = 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        transport.sent.clear();
        ASSERT_TRUE(input.start(window.handle, config));  // a new link is told the picture shown
        show_landscape_picture();
        const std::int32_t slot = c.drag ? config.touchSlot : kSlot;
        if (c.drag) {
            EXPECT_TRUE(message(kLButtonDown, 1, point(576, 540)));  // (300000, 500000) of the content
        } else {
            std::int32_t x = 0;
            std::int32_t y = 0;
            ASSERT_TRUE(input.map_finger_point(kSlot, true, 300000, 500000, x, y));
            input.send_touch_down(kSlot, x, y);
        }
        change(c.turn);
        if (c.drag) {
            message(kMouseMove, 1, point(578, 540));
        } else {
            std::int32_t x = 0;
            std::int32_t y = 0;
            ASSERT_TRUE(input.map_finger_point(kSlot, false, 301000, 500000, x, y));
            input.send_touch_move(kSlot, x, y);
        }
        const auto at = finger_on_phone(transport.packets(), slot);
        ASSERT_GE(at.size(), 2u);
        if (&c == &cases[0]) {
            // Pressed in rotation 1 (F8 turns the next links' landscape rotation over too).
            EXPECT_NEAR(at.front().first, 540, 1);
            EXPECT_NEAR(at.front().second, 719, 1);
        }
        EXPECT_LE(std::abs(at.back().first - at.front().first), 1)
            << "from " << at.front().first << "," << at.front().second << " to " << at.back().first << ","
            << at.back().second;
        EXPECT_LE(std::abs(at.back().second - at.front().second), 3)
            << "from " << at.front().first << "," << at.front().second << " to " << at.back().first << ","
            << at.back().second;
        input.stop();
    }
}

TEST_F(DirectTouchTest, WheelDeltasBecomeWholeNotches) {
    start();
    EXPECT_TRUE(message(kMouseWheel, wheel(60), 0));
    EXPECT_TRUE(message(kMouseWheel, wheel(-240), 0));
    EXPECT_TRUE(message(kMouseWheel, wheel(-30), 0));
    EXPECT_TRUE(message(kMouseWheel, wheel(0), 0));
    EXPECT_THAT(take_packets(), ElementsAre(Packet(InputDaemonCommand::Wheel, 1), Packet(InputDaemonCommand::Wheel, -2),
                                            Packet(InputDaemonCommand::Wheel, -1)));
}

TEST_F(DirectTouchTest, KeysGoToThePhoneButStayUnhandled) {
    start();
    EXPECT_FALSE(message(kSysKeyDown, pc_vk::kMenu, kLeftAltDown));
    EXPECT_FALSE(message(kKeyDown, pc_vk::kControl, kRightCtrlDown));
    EXPECT_FALSE(message(kKeyDown, vk_code::kF5, 0x003F0001));
    EXPECT_FALSE(message(kKeyDown, 'A', 0x001E0001 | kRepeatBit));                // auto-repeat: not sent
    EXPECT_FALSE(message(kKeyUp, 'A', static_cast<std::intptr_t>(0xC01E0001u)));  // never pressed here
    EXPECT_FALSE(message(kKeyDown, 'B', 0x00300001));
    EXPECT_FALSE(message(kKeyUp, 'B', static_cast<std::intptr_t>(0xC0300001u)));
    EXPECT_THAT(take_packets(), ElementsAre(Packet(InputDaemonCommand::Key, input_codes::key_leftalt, 1),
                                            Packet(InputDaemonCommand::Key, input_codes::key_rightctrl, 1),
                                            Packet(InputDaemonCommand::Key, input_codes::key_b, 1),
                                            Packet(InputDaemonCommand::Key, input_codes::key_b, 0)));
}

TEST_F(DirectTouchTest, SwitchedOffInputsAreLeftToTheWindow) {
    config.keysEnabled = false;
    config.touchEnabled = false;
    config.wheelEnabled = false;
    start();
    show_landscape_picture();
    take_packets();
    EXPECT_FALSE(message(kKeyDown, 'A', 0x001E0001));
    EXPECT_FALSE(message(kLButtonDown, 0, point(960, 540)));
    EXPECT_FALSE(message(kMouseWheel, wheel(120), 0));
    EXPECT_TRUE(take_packets().empty());
}

TEST_F(DirectTouchTest, NothingIsHandledOrSentWhileTheLinkIsDown) {
    transport.connectResults = std::deque<bool>(30, false);
    EXPECT_FALSE(input.start(window.handle, config));
    EXPECT_FALSE(message(kLButtonDown, 0, point(960, 540)));
    EXPECT_FALSE(message(kMouseWheel, wheel(120), 0));
    EXPECT_FALSE(message(kKeyDown, vk_code::kF8, 0x00420001));
    EXPECT_FALSE(input.send_touch_down(1, 2, 3));
    EXPECT_FALSE(input.send_wheel(1));
    EXPECT_TRUE(transport.sent.empty());
}

TEST_F(DirectTouchTest, StartRefusesSomethingThatIsNotAWindow) {
    EXPECT_FALSE(input.start(nullptr, config));
    EXPECT_FALSE(input.is_connected());
    EXPECT_EQ(transport.creates, 0);
}

TEST_F(DirectTouchTest, PictureSizeChangesAnnounceTheRotationOnce) {
    start();
    input.on_frame_size(1080, 1920);
    input.on_frame_size(1920, 1080);
    input.on_frame_size(1920, 1080);
    input.on_frame_size(0, 1080);
    EXPECT_THAT(take_packets(), ElementsAre(Packet(InputDaemonCommand::Config, 0, 1080, 1920, 0, 0),
                                            Packet(InputDaemonCommand::Config, 1, 1920, 1080, 0, 0)));
}

TEST_F(DirectTouchTest, F8SwitchesTheLandscapeRotationBackAndForth) {
    start();
    input.on_frame_size(1920, 1080);
    EXPECT_TRUE(message(kKeyDown, vk_code::kF8, 0x00420001));
    EXPECT_TRUE(message(kKeyDown, vk_code::kF8, 0x00420001));
    EXPECT_FALSE(message(kKeyUp, vk_code::kF8, static_cast<std::intptr_t>(0xC0420001u)));  // F8 has no phone key
    EXPECT_THAT(take_packets(), ElementsAre(Packet(InputDaemonCommand::Config, 1, 1920, 1080, 0, 0),
                                            Packet(InputDaemonCommand::Config, 3, 1920, 1080, 0, 0),
                                            Packet(InputDaemonCommand::Config, 1, 1920, 1080, 0, 0)));
}

TEST_F(DirectTouchTest, F8OnAPortraitPictureOnlyStoresTheChoice) {
    start();
    input.on_frame_size(1080, 1920);
    take_packets();
    EXPECT_TRUE(message(kKeyDown, vk_code::kF8, 0x00420001));
    EXPECT_TRUE(take_packets().empty());
    input.on_frame_size(1920, 1080);
    EXPECT_THAT(take_packets(), ElementsAre(Packet(InputDaemonCommand::Config, 3, 1920, 1080, 0, 0)));
}

TEST_F(DirectTouchTest, TheF8ChoiceSurvivesAReconnectAndTheNewLinkIsToldIt) {
    start();
    input.on_frame_size(1920, 1080);
    message(kKeyDown, vk_code::kF8, 0x00420001);
    take_packets();
    // The run loop rebuilds the settings with landscape rotation 1 on every reconnect. The picture
    // on the window is told to the new link as it comes up, with the chosen rotation.
    ASSERT_TRUE(input.start(window.handle, config));
    const auto packets = take_packets();
    ASSERT_FALSE(packets.empty());
    EXPECT_THAT(packets.back(), Packet(InputDaemonCommand::Config, 3, 1920, 1080, 0, 0));
    EXPECT_EQ(input.config().landscapeRotation, 3);
    // The same picture again tells it nothing new.
    input.on_frame_size(1920, 1080);
    EXPECT_TRUE(take_packets().empty());
}

TEST_F(DirectTouchTest, FocusLossWhileDraggingLiftsTheTouchAndReleasesAll) {
    for (const std::uint32_t loss : {kKillFocus, kCancelMode}) {
        start();
        show_landscape_picture();
        message(kLButtonDown, 0, point(960, 540));
        take_packets();
        EXPECT_FALSE(message(loss, 0, 0));
        EXPECT_THAT(take_packets(),
                    ElementsAre(Packet(InputDaemonCommand::TouchUp, 0), Packet(InputDaemonCommand::ReleasePcTouches)));
        EXPECT_EQ(window.captured, nullptr);
        EXPECT_FALSE(input.mouse_touch_down());
        // The button's release afterwards is not a second lift.
        EXPECT_FALSE(message(kLButtonUp, 0, point(960, 540)));
        EXPECT_TRUE(take_packets().empty());
    }
}

// The link falls during a drag (its button-up then never comes back here): a focus loss still lets
// go of the capture and the drag, so the mouse is free at once and the next link starts no drag.
TEST_F(DirectTouchTest, FocusLossWhileTheLinkIsDownStillReleasesTheCaptureAndTheDrag) {
    for (const std::uint32_t loss : {kKillFocus, kCancelMode}) {
        SCOPED_TRACE(loss == kKillFocus ? "focus loss" : "cancelled mode");
        start();
        show_landscape_picture();
        message(kLButtonDown, 0, point(960, 540));
        message(kKeyDown, 'A', 0x001E0001);
        ASSERT_EQ(window.captured, window.handle);
        transport.peerGone = true;
        for (int i = 0; i < 30000 && input.is_connected(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_FALSE(input.is_connected());
        transport.peerGone = false;
        take_packets();
        EXPECT_FALSE(message(loss, 0, 0));
        EXPECT_EQ(window.captured, nullptr);
        EXPECT_FALSE(input.mouse_touch_down());
        EXPECT_TRUE(take_packets().empty()) << "sent while the link was down";
        // On the next link neither the drag nor the key is let go a second time.
        start();
        EXPECT_FALSE(message(kMouseMove, 0, point(100, 100)));
        EXPECT_FALSE(message(kLButtonUp, 0, point(100, 100)));
        EXPECT_FALSE(message(kKeyUp, 'A', static_cast<std::intptr_t>(0xC01E0001u)));
        EXPECT_TRUE(take_packets().empty());
    }
}

TEST_F(DirectTouchTest, KeysStillDownAreReleasedOnFocusLossAndStop) {
    // Their own key-ups go to whichever window has the focus then, so the phone would keep them
    // down and repeat them.
    for (const std::uint32_t loss : {kKillFocus, kCancelMode}) {
        start();
        message(kKeyDown, 'A', 0x001E0001);
        message(kSysKeyDown, pc_vk::kMenu, kLeftAltDown);
        message(kKeyDown, 'B', 0x00300001);
        message(kKeyUp, 'B', static_cast<std::intptr_t>(0xC0300001u));
        take_packets();
        EXPECT_FALSE(message(loss, 0, 0));
        EXPECT_THAT(take_packets(), ElementsAre(Packet(InputDaemonCommand::Key, input_codes::key_a, 0),
                                                Packet(InputDaemonCommand::Key, input_codes::key_leftalt, 0),
                                                Packet(InputDaemonCommand::ReleasePcTouches)));
        // Released once: the real key-up later sends nothing more.
        message(kKeyUp, 'A', static_cast<std::intptr_t>(0xC01E0001u));
        EXPECT_FALSE(message(loss, 0, 0));
        EXPECT_THAT(take_packets(), ElementsAre(Packet(InputDaemonCommand::ReleasePcTouches)));
    }
    // Alt+F4 closes the window with Alt down on the phone.
    message(kSysKeyDown, pc_vk::kMenu, kLeftAltDown);
    take_packets();
    input.stop();
    EXPECT_THAT(take_packets(), ElementsAre(Packet(InputDaemonCommand::Key, input_codes::key_leftalt, 0),
                                            Packet(InputDaemonCommand::ReleasePcTouches)));
}

TEST_F(DirectTouchTest, StopWhileDraggingLiftsEveryTouchBeforeTheLinkCloses) {
    start();
    show_landscape_picture();
    message(kLButtonDown, 0, point(960, 540));
    take_packets();
    input.stop();
    EXPECT_THAT(take_packets(),
                ElementsAre(Packet(InputDaemonCommand::TouchUp, 0), Packet(InputDaemonCommand::ReleasePcTouches)));
    EXPECT_TRUE(transport.open.empty());
    EXPECT_FALSE(input.is_connected());
}

TEST_F(DirectTouchTest, ARestartWhileDraggingLiftsTheOldTouch) {
    start();
    show_landscape_picture();
    message(kLButtonDown, 0, point(960, 540));
    take_packets();
    ASSERT_TRUE(input.start(window.handle, config));
    const auto packets = take_packets();
    ASSERT_GE(packets.size(), 2u);
    EXPECT_THAT(packets[0], Packet(InputDaemonCommand::TouchUp, 0));
    EXPECT_THAT(packets[1], Packet(InputDaemonCommand::ReleasePcTouches));
    EXPECT_FALSE(input.mouse_touch_down());
}

TEST_F(DirectTouchTest, SendersClampAndNeedTheLink) {
    EXPECT_FALSE(input.send_touch_move(2, 5, 5));
    start();
    EXPECT_TRUE(input.send_touch_move(2, -1, 1000001));
    EXPECT_TRUE(input.send_key(input_codes::key_space, true));
    EXPECT_TRUE(input.send_wheel(0));
    EXPECT_TRUE(input.send_touch_up(2));
    EXPECT_THAT(take_packets(), ElementsAre(Packet(InputDaemonCommand::TouchMove, 2, 0, 1000000),
                                            Packet(InputDaemonCommand::Key, input_codes::key_space, 1),
                                            Packet(InputDaemonCommand::TouchUp, 2)));
}

TEST_F(DirectTouchTest, OtherMessagesAreNotHandled) {
    start();
    EXPECT_FALSE(message(kPaint, 0, 0));
    EXPECT_TRUE(take_packets().empty());
}

// Holds every command holding `gate` until released, so a test can look at the input while one
// adb step of a deployment is still running on the deployment's thread. As the real runner does,
// a held command ends early when its caller cancels it, and else at a time limit (a stand-in,
// shorter than the real 30 s), so a caller that never cancels fails its test instead of hanging it.
class GatedRunner final : public CommandRunner {
public:
    static constexpr int kLimitMs = 20000;

    GatedRunner(CommandRunner& inner, std::string gate) : inner_(inner), gate_(std::move(gate)) {}
    void wait_until_held() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return held_; });
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

    bool cancelled() {
        std::lock_guard<std::mutex> lock(mutex_);
        return cancelled_;
    }

private:
    CommandResult execute(const std::string& commandLine, const CommandRequest& request) override {
        if (commandLine.find(gate_) != std::string::npos) {
            std::unique_lock<std::mutex> lock(mutex_);
            held_ = true;
            changed_.notify_all();
            const auto cancelledNow = [&] { return request.cancel != nullptr && request.cancel->load(); };
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
            while (!released_ && !cancelledNow() && std::chrono::steady_clock::now() < deadline)
                changed_.wait_for(lock, std::chrono::milliseconds(5));
            if (!released_) {
                if (!cancelledNow()) return CommandResult{-1, command_timed_out_text(kLimitMs), CommandEnd::TimedOut};
                cancelled_ = true;
                return CommandResult{-1, std::string(kCommandCancelled), CommandEnd::Cancelled};
            }
        }
        return inner_.run(commandLine, request);
    }

    CommandRunner& inner_;
    std::string gate_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
    bool cancelled_ = false;
};

class BackgroundStartTest : public ::testing::Test {
protected:
    BackgroundStartTest() {
        runner.on(" get-state", 0, "device");
        window.environment[kAndroidScreenVariable] = "1080x2400";
        config.serial = "R58M123";
    }
    ~BackgroundStartTest() override { gated.release(); }

    // Waits for the deployment's thread to end, taking its outcome over as the run loop does.
    bool finish() {
        bool connected = false;
        while (!input.finish_start(connected)) std::this_thread::yield();
        return connected;
    }

    ScriptedRunner runner;
    GatedRunner gated{runner, "shell \"nohup"};
    FakeDaemonTransport transport;
    FakeDaemonHost host;
    FakeMirrorWindow window;
    InputDaemonConfig config;
    PcDirectTouchInput input{window, gated, transport, host};
};

TEST_F(BackgroundStartTest, TheDeploymentRunsOnItsOwnThreadAndTheLinkStaysDownUntilTakenOver) {
    ASSERT_TRUE(input.begin_start(window.handle, config));
    gated.wait_until_held();  // the daemon's start command is still running
    EXPECT_TRUE(input.start_in_progress());
    EXPECT_FALSE(input.is_connected());
    bool connected = true;
    EXPECT_FALSE(input.finish_start(connected));
    EXPECT_FALSE(input.send_key(30, true));
    std::intptr_t result = -1;
    EXPECT_FALSE(input.on_window_message(window.handle, kKeyDown, 'A', 0x001E0001, result));
    EXPECT_TRUE(transport.sent.empty());
    EXPECT_EQ(window.wakes.load(), 0);

    gated.release();
    EXPECT_TRUE(finish());
    // The window's thread was woken once for the outcome, so its loop need not poll for it.
    EXPECT_EQ(window.wakes.load(), 1);
    EXPECT_FALSE(input.start_in_progress());
    EXPECT_TRUE(input.is_connected());
    EXPECT_EQ(input.status_text(), u"tessil：已连接");
    EXPECT_TRUE(input.send_key(30, true));
}

TEST_F(BackgroundStartTest, APictureThatArrivesWhileTheLinkComesUpIsAnnouncedOnceItIsUp) {
    config.landscapeRotation = 1;
    ASSERT_TRUE(input.begin_start(window.handle, config));
    gated.wait_until_held();
    input.on_frame_size(1920, 1080);
    EXPECT_TRUE(transport.sent.empty());
    gated.release();
    ASSERT_TRUE(finish());
    const auto packets = transport.packets();
    ASSERT_FALSE(packets.empty());
    EXPECT_TRUE(same_packet(packets.back(), packet_of(InputDaemonCommand::Config, 1, 1920, 1080, 0, 0)));
}

TEST_F(BackgroundStartTest, ACancelEndsTheStepInFlightAndRunsNoFurtherStep) {
    ASSERT_TRUE(input.begin_start(window.handle, config));
    gated.wait_until_held();
    const std::size_t ranBefore = runner.lines().size();
    // Never released: the cancel alone ends the daemon's start command.
    input.cancel_start();
    EXPECT_FALSE(finish());
    EXPECT_TRUE(gated.cancelled());
    EXPECT_FALSE(input.is_connected());
    EXPECT_EQ(runner.lines().size(), ranBefore) << "a step ran after the cancel: " << runner.lines().back();
    EXPECT_TRUE(transport.connectPorts.empty());
}

TEST_F(BackgroundStartTest, StopEndsTheStepInFlightAndClosesTheLink) {
    ASSERT_TRUE(input.begin_start(window.handle, config));
    gated.wait_until_held();
    // The held step would never end by itself: stop() must end it, not wait for it.
    input.stop();
    EXPECT_TRUE(gated.cancelled());
    EXPECT_FALSE(input.start_in_progress());
    EXPECT_FALSE(input.is_connected());
    EXPECT_TRUE(transport.open.empty());
    EXPECT_EQ(input.status_text(), u"tessil：已断开");
}

TEST_F(BackgroundStartTest, AStopThatEndsAHangingStepRunsNoFurtherAdbCommand) {
    ASSERT_TRUE(input.begin_start(window.handle, config));
    gated.wait_until_held();
    const std::size_t ranBeforeTheStop = runner.lines().size();
    // An adb that hangs one step would hang the forward's removal as well: the stop, and the
    // destruction after it, leave it to the next start, which replaces the forward.
    input.stop();
    input.stop();
    EXPECT_TRUE(gated.cancelled());
    EXPECT_EQ(runner.lines().size(), ranBeforeTheStop);
    EXPECT_FALSE(input.is_connected());
}

// The window's loop begins a deployment again (a device switch) while one is held by a hanging
// adb step: the hanging step is ended rather than waited for, and the new deployment connects.
TEST_F(BackgroundStartTest, ANewStartEndsTheHangingStepOfTheOneItReplacesAndConnects) {
    ASSERT_TRUE(input.begin_start(window.handle, config));
    gated.wait_until_held();
    ASSERT_TRUE(input.begin_start(window.handle, config));
    EXPECT_TRUE(gated.cancelled()) << "the replaced deployment's step was left to adb's limit";
    gated.release();
    EXPECT_TRUE(finish());
    EXPECT_TRUE(input.is_connected());
}

// However the one before it ended, a deployment that is begun runs its adb steps: the cancel that
// ended a hanging step is lifted.
enum class EarlierEnd { CancelDuringAHangingStep, StopDuringAHangingStep, StopWithTheLinkUp };

class BackgroundStartAfterAnEnd : public BackgroundStartTest, public ::testing::WithParamInterface<EarlierEnd> {};

TEST_P(BackgroundStartAfterAnEnd, ANewDeploymentRunsItsAdbStepsAndConnects) {
    ASSERT_TRUE(input.begin_start(window.handle, config));
    if (GetParam() == EarlierEnd::StopWithTheLinkUp) {
        gated.release();
        ASSERT_TRUE(finish());
        input.stop();
    } else {
        gated.wait_until_held();
        if (GetParam() == EarlierEnd::CancelDuringAHangingStep) {
            input.cancel_start();
            EXPECT_FALSE(finish());
        } else {
            input.stop();
        }
        ASSERT_TRUE(gated.cancelled());
        gated.release();  // the daemon's start answers from now on
    }
    const std::size_t before = runner.lines().size();
    ASSERT_TRUE(input.begin_start(window.handle, config));
    EXPECT_TRUE(finish());
    EXPECT_TRUE(input.is_connected());
    const std::vector<std::string> lines = runner.lines();
    const std::vector<std::string> ran(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
    const auto ranOne = [&](const std::string& step) {
        return std::any_of(ran.begin(), ran.end(), [&](const std::string& l) { return l.find(step) != l.npos; });
    };
    for (const std::string step : {" version", " get-state", " push ", " shell \"nohup", " forward tcp:18889"})
        EXPECT_TRUE(ranOne(step)) << "no" << step << " in the deployment after the end";
}

std::string earlier_end_name(const ::testing::TestParamInfo<EarlierEnd>& end) {
    switch (end.param) {
        case EarlierEnd::CancelDuringAHangingStep: return "CancelDuringAHangingStep";
        case EarlierEnd::StopDuringAHangingStep: return "StopDuringAHangingStep";
        case EarlierEnd::StopWithTheLinkUp: return "StopWithTheLinkUp";
    }
    return "";
}

INSTANTIATE_TEST_SUITE_P(Ends, BackgroundStartAfterAnEnd,
                         ::testing::Values(EarlierEnd::CancelDuringAHangingStep, EarlierEnd::StopDuringAHangingStep,
                                           EarlierEnd::StopWithTheLinkUp),
                         earlier_end_name);

// A wedged adb server: once wedged, every command hangs until its caller cancels it, or until adb's
// own time limit (a stand-in, shorter than the real 30 s) would end it.
class WedgedRunner final : public CommandRunner {
public:
    static constexpr int kLimitMs = 20000;
    struct Run {
        std::string line;
        CommandEnd end;
    };
    explicit WedgedRunner(CommandRunner& inner) : inner_(inner) {}
    std::atomic<bool> wedged{false};
    std::vector<Run> runs() {
        std::lock_guard<std::mutex> lock(mutex_);
        return runs_;
    }

private:
    CommandResult execute(const std::string& commandLine, const CommandRequest& request) override {
        if (!wedged) {
            const CommandResult result = inner_.run(commandLine, request);
            std::lock_guard<std::mutex> lock(mutex_);
            runs_.push_back({commandLine, result.end});
            return result;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLimitMs);
        const auto cancelled = [&] { return request.cancel != nullptr && request.cancel->load(); };
        while (!cancelled() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const CommandResult result = cancelled()
                                         ? CommandResult{-1, std::string(kCommandCancelled), CommandEnd::Cancelled}
                                         : CommandResult{-1, command_timed_out_text(kLimitMs), CommandEnd::TimedOut};
        std::lock_guard<std::mutex> lock(mutex_);
        runs_.push_back({commandLine, result.end});
        return result;
    }

    CommandRunner& inner_;
    std::mutex mutex_;
    std::vector<Run> runs_;
};

// A phone that answers every adb step and a daemon link over the recording transport, for inputs
// a test makes itself.
struct AnsweringPhone {
    AnsweringPhone() {
        runner.on(" get-state", 0, "device");
        host.files.insert("C:\\Games\\zandrel\\adb.exe");
        window.environment[kAndroidScreenVariable] = "1080x2400";
    }
    ScriptedRunner runner;
    FakeDaemonTransport transport;
    FakeDaemonHost host;
    FakeMirrorWindow window;
    InputDaemonConfig config;
};

const std::string kForwardRemovalOnR58M123 =
    "\"C:\\Games\\zandrel\\adb.exe\" -s \"R58M123\" forward --remove tcp:18889 2>&1";

// Esc with the link up: the exit stops the input from the window's destroy message and from the
// teardown, then destroys it. The forward's removal runs once; when adb is wedged the stop ends it
// rather than waiting for adb's limit. Nothing after it runs adb.
TEST(DirectTouchStop, WithTheLinkUpTheExitRunsTheRemovalOnceAndEndsItWhenAdbIsWedged) {
    struct Case {
        const char* name;
        bool wedged;
        CommandEnd removalEnd;
    };
    for (const Case& c :
         {Case{"adb answering", false, CommandEnd::Exited}, Case{"adb wedged", true, CommandEnd::Cancelled}}) {
        SCOPED_TRACE(c.name);
        AnsweringPhone phone;
        WedgedRunner wedged{phone.runner};
        phone.config.serial = "R58M123";
        auto input = std::make_unique<PcDirectTouchInput>(phone.window, wedged, phone.transport, phone.host);
        ASSERT_TRUE(input->start(phone.window.handle, phone.config));
        ASSERT_TRUE(input->is_connected());
        phone.transport.sent.clear();
        const std::size_t before = wedged.runs().size();
        wedged.wedged = c.wedged;

        input->stop();
        input->stop();
        input.reset();

        std::vector<WedgedRunner::Run> runs = wedged.runs();
        runs.erase(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(before));
        ASSERT_EQ(runs.size(), 1u) << "adb runs after the link was up: " << runs.size();
        EXPECT_EQ(runs[0].line, kForwardRemovalOnR58M123);
        EXPECT_EQ(runs[0].end, c.removalEnd) << "the removal was left to adb's own limit";
        EXPECT_TRUE(phone.transport.open.empty());
        ASSERT_EQ(phone.transport.packets().size(), 1u);
        EXPECT_TRUE(same_packet(phone.transport.packets()[0], packet_of(InputDaemonCommand::ReleasePcTouches)));
    }
}

// A stop while one step of a deployment hangs (adb wedged): the step is ended, and no adb run, wait
// or connect attempt follows it, whichever step it is.
TEST(DirectTouchStopDuringADeployment, EndsTheHangingStepAndNothingFollowsIt) {
    struct Case {
        const char* name;
        std::string gate;        // what the hanging step's command line holds
        std::string serial;      // the deployment's; empty: picked from the device list
        bool phoneKnownMissing;  // the device watch found the phone missing, and its check is due
    };
    const Case cases[] = {
        {"picking the device", " devices", "", false},
        {"the device watch's check", " get-state", "R58M123", true},
        {"ending an older daemon", "killall", "R58M123", false},
        {"starting the daemon", "shell \"nohup", "R58M123", false},
    };
    constexpr std::int64_t kSecondNs = 1'000'000'000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_adb_target_serial("");
        AnsweringPhone phone;
        phone.runner.on(" devices", 0, "List of devices attached\nR58M123\tdevice\n");
        phone.config.serial = c.serial;
        GatedRunner gated{phone.runner, c.gate};
        std::int64_t now = 0;
        DevicePresence presence{gated, [&now] { return now; }};
        if (c.phoneKnownMissing) presence.report_missing("R58M123", {"no device", false});
        now += 2 * kSecondNs;  // past the watch's first check
        PcDirectTouchInput input{phone.window, gated, phone.transport, phone.host, &presence};
        ASSERT_TRUE(input.begin_start(phone.window.handle, phone.config));
        gated.wait_until_held();
        const std::size_t ran = phone.runner.lines().size();
        const std::size_t waited = phone.host.sleeps.size();

        input.stop();

        EXPECT_TRUE(gated.cancelled()) << "the hanging step was left to adb's limit";
        const std::vector<std::string> lines = phone.runner.lines();
        EXPECT_EQ(lines.size(), ran) << "adb ran after the stop: " << lines.back();
        EXPECT_EQ(phone.host.sleeps.size(), waited) << "the deployment waited on after the stop";
        EXPECT_TRUE(phone.transport.connectPorts.empty());
        EXPECT_FALSE(input.is_connected());
        EXPECT_FALSE(input.start_in_progress());
    }
    set_adb_target_serial("");
}

// Before the first connect the input has addressed no phone: the deployment's opening disconnects
// remove the forward on the phone it deploys to, which adb needs while two devices are listed.
TEST(DirectTouchFirstDeployment, EveryForwardRemovalNamesTheDeploymentsPhone) {
    struct Case {
        const char* name;
        std::string serial;  // what the main window hands in: the device link's target
        std::string removal;
    };
    const Case cases[] = {
        {"the device link's target", "R58M123", kForwardRemovalOnR58M123},
        {"none: picked from the list", "", kForwardRemovalOnR58M123},
        {"a Wi-Fi target", "192.168.1.23:5555",
         "\"C:\\Games\\zandrel\\adb.exe\" -s \"192.168.1.23:5555\" forward --remove tcp:18889 2>&1"},
        // One argument whatever it holds: its quotes escaped, nothing for a shell to read.
        {"a serial with blanks, quotes and an ampersand", "R5 \"x\" & y",
         "\"C:\\Games\\zandrel\\adb.exe\" -s \"R5 \\\"x\\\" & y\" forward --remove tcp:18889 2>&1"},
    };
    for (const Case& c : cases) {
        set_adb_target_serial("");
        AnsweringPhone phone;
        phone.runner.on(" devices", 0, "List of devices attached\nemulator-5554\tdevice\nR58M123\tdevice\n");
        phone.config.serial = c.serial;
        PcDirectTouchInput input{phone.window, phone.runner, phone.transport, phone.host};
        ASSERT_TRUE(input.start(phone.window.handle, phone.config)) << c.name;
        std::vector<std::string> removals;
        for (const std::string& line : phone.runner.lines())
            if (line.find(" forward --remove ") != std::string::npos) removals.push_back(line);
        ASSERT_GE(removals.size(), 4u) << c.name;  // two opening disconnects, two forward preparations
        for (const std::string& line : removals) EXPECT_EQ(line, c.removal) << c.name;
    }
    set_adb_target_serial("");
}

TEST_F(BackgroundStartTest, ThePhoneSizeFoundByTheDeploymentShapesTheGeometry) {
    // Asked through adb, as of a real phone.
    window.environment.clear();
    runner.on(" shell wm size", 0, "Physical size: 1080x2400\n");
    ASSERT_TRUE(input.begin_start(window.handle, config));
    gated.release();
    ASSERT_TRUE(finish());
    input.on_frame_size(1920, 1080);
    input.set_view_transform(0, 0, 1920, 1080, 1920, 1080);
    std::int32_t x = -1;
    std::int32_t y = -1;
    // The 1080x2400 phone turned into a 1920x1080 picture: 864 rows of content, bars of 108.
    EXPECT_FALSE(input.map_frame_pixel(960, 54, 1920, 1080, true, x, y));
    EXPECT_TRUE(input.map_frame_pixel(960, 540, 1920, 1080, true, x, y));
    EXPECT_EQ(y, 500000);
}

}  // namespace
