// The Direct3D 11 presenter on a real window under Wine: pictures published into the shared view
// state are read back from the finished back buffer.
#include "render/presenter.h"

#include <windows.h>
#include <d3d11.h>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Gives the window procedure, a free function, a way to the presenter. It is null while the window
// is created and again before the presenter is destroyed, so size messages at those times go
// nowhere.
Presenter* g_presenter = nullptr;

// Passes size changes on to the presenter, as the owner of a real window would; without this the
// back buffer would not follow set_client_size.
LRESULT CALLBACK test_window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_SIZE && g_presenter != nullptr) g_presenter->resize();
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// The members stand in the byte order of the pictures and of the captured frame: blue, green, red.
struct Bgr {
    std::uint8_t b, g, r;
};
constexpr Bgr kRed{0, 0, 255};
constexpr Bgr kGreen{0, 255, 0};
constexpr Bgr kBlue{255, 0, 0};
constexpr Bgr kWhite{255, 255, 255};
constexpr Bgr kBlack{0, 0, 0};
constexpr Bgr kMagenta{255, 0, 255};

// Four quadrants: red top-left, green top-right, blue bottom-left, white bottom-right.
FrameRecord quadrant_picture(std::uint64_t seq, int w, int h) {
    // Rows are tightly packed, w * 4 bytes each. The halves use integer division, so at 160 x 90
    // the colours change at x = 80 and y = 45.
    FrameRecord r;
    r.sequence = seq;
    r.width = w;
    r.height = h;
    r.pixels = std::make_shared<PixelBuffer>(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Bgr c = y < h / 2 ? (x < w / 2 ? kRed : kGreen) : (x < w / 2 ? kBlue : kWhite);
            std::uint8_t* p = r.pixels->data() + (static_cast<std::size_t>(y) * w + x) * 4;
            p[0] = c.b;
            p[1] = c.g;
            p[2] = c.r;
            p[3] = 0;  // the fourth byte is ignored
        }
    }
    return r;
}

// Owns a visible window and a presenter on it, and records what the presenter reports through its
// hooks. GoogleTest builds a new fixture per test, so shared state, settings and records start
// fresh. The usual path is configure, publish, pull_frames, perhaps a resize, then
// render_and_capture and colour checks.
class PresenterOnWine : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW wc{};
        wc.lpfnWndProc = test_window_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        wc.lpszClassName = L"ZandrelPresenterTest";
        // The result is not checked because the class stays registered after the first test in a
        // process; later calls fail and the window is created from the existing class.
        RegisterClassW(&wc);
        window = CreateWindowExW(0, wc.lpszClassName, L"presenter test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                                 720, 220, nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(window, nullptr);
        ShowWindow(window, SW_SHOWNORMAL);
        pump();
        // The first hook records picture sizes and the second the placement of the picture. Both
        // capture this, so they may run only while the fixture lives.
        presenter =
            std::make_unique<Presenter>(PresenterHooks{[this](int w, int h) {
                                                           frameSizes.push_back({w, h});
                                                       },
                                                       [this](const ViewTransform& t) { transforms.push_back(t); },
                                                       nullptr});
        g_presenter = presenter.get();
        ASSERT_TRUE(presenter->initialize(reinterpret_cast<std::intptr_t>(window)));
        // Needed before render_and_capture, which expects a finished frame to be there to take
        // after a render.
        presenter->set_frame_capture(true);
    }

    // The order matters: the global pointer is cleared first so that no message reaches a dying
    // presenter, and the presenter goes before the window it draws to. This also runs when SetUp
    // stopped early, hence the test for a null window.
    void TearDown() override {
        g_presenter = nullptr;
        presenter.reset();
        if (window) DestroyWindow(window);
        pump();
    }

    // Handles the messages waiting now and returns without blocking, so size changes take effect
    // before the next check.
    void pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }

    SIZE client_size() const {
        RECT rc{};
        GetClientRect(window, &rc);
        return SIZE{rc.right - rc.left, rc.bottom - rc.top};
    }

    void set_client_size(int w, int h) {
        // SetWindowPos takes the outer size, so the wanted client size is first grown by the
        // borders and title bar of the window's current style.
        RECT outer{0, 0, w, h};
        AdjustWindowRectEx(&outer, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)), FALSE, 0);
        SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        pump();
    }

    // Renders once and reads the finished picture back.
    void render_and_capture(bool newPicture = true) {
        // Pass false for a redraw of the picture already held. A failed assertion in here leaves
        // only this helper, not the calling test, so shot may still hold the previous frame
        // afterwards.
        presenter->render(newPicture);
        ASSERT_TRUE(presenter->take_captured_frame(shot, shotW, shotH));
    }

    // Expects a captured frame with rows of shotW * 4 bytes and coordinates inside it; there is no
    // bounds check.
    Bgr at(int x, int y) const {
        const std::uint8_t* p = shot.data() + (static_cast<std::size_t>(y) * shotW + x) * 4;
        return Bgr{p[0], p[1], p[2]};
    }

    // The bytes are promoted to int before the subtraction, so a difference can be negative and
    // abs works as intended.
    static bool close(Bgr a, Bgr b, int tolerance) {
        return std::abs(a.b - b.b) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.r - b.r) <= tolerance;
    }

    // The tests pass tolerance 0 where the picture is shown unscaled and flat, and leave the
    // default where scaling may round a channel.
    void expect_colour(int x, int y, Bgr want, int tolerance = 2) {
        const Bgr got = at(x, y);
        EXPECT_TRUE(close(got, want, tolerance))
            << "pixel (" << x << "," << y << ") is b" << int(got.b) << " g" << int(got.g) << " r" << int(got.r)
            << ", want b" << int(want.b) << " g" << int(want.g) << " r" << int(want.r);
    }

    HWND window = nullptr;
    std::unique_ptr<Presenter> presenter;
    SharedViewState shared;
    PresenterSettings settings;
    std::vector<std::pair<int, int>> frameSizes;
    std::vector<ViewTransform> transforms;
    std::vector<std::uint8_t> shot;
    int shotW = 0;
    int shotH = 0;
};

TEST_F(PresenterOnWine, ShowsAPublishedPictureInAWindowFittedToIt) {
    presenter->set_upscale_wanted(false);
    presenter->configure(settings);
    shared.publish(FrameSlot::Main, quadrant_picture(1, 160, 90));
    const IntakeResult r = presenter->pull_frames(shared);
    ASSERT_TRUE(r.newPicture);
    // Taking in the picture resizes the window; this lets the resulting messages through before
    // the client area is measured.
    pump();
    EXPECT_EQ(client_size().cx, 160);
    EXPECT_EQ(client_size().cy, 90);
    render_and_capture();
    ASSERT_EQ(shotW, 160);
    ASSERT_EQ(shotH, 90);
    expect_colour(10, 10, kRed, 0);
    expect_colour(150, 10, kGreen, 0);
    expect_colour(10, 80, kBlue, 0);
    expect_colour(150, 80, kWhite, 0);
    expect_colour(79, 44, kRed, 0);  // the last red pixel: no filtering shift at scale 1
    expect_colour(80, 45, kWhite, 0);
    ASSERT_FALSE(transforms.empty());
    EXPECT_EQ(transforms.back().pictureWidth, 160);
    EXPECT_FLOAT_EQ(transforms.back().width, 160.0f);
    EXPECT_EQ(frameSizes.size(), 1u);
    EXPECT_EQ(presenter->statistics().uploadMode, UploadMode::Mapped);
    // A mapped texture may have padded rows, so 640 bytes is only the lower limit.
    EXPECT_GE(presenter->statistics().uploadRowPitch, 160 * 4);
}

TEST_F(PresenterOnWine, LetterboxesInALargerWindowWithBlackBars) {
    settings.stretchToFill = false;
    presenter->set_upscale_wanted(false);
    presenter->configure(settings);
    shared.publish(FrameSlot::Main, quadrant_picture(1, 160, 90));
    ASSERT_TRUE(presenter->pull_frames(shared).newPicture);
    // Done after the picture was taken in, because that step fits the window to the picture and
    // would undo an earlier resize.
    set_client_size(320, 300);
    ASSERT_EQ(client_size().cx, 320);
    render_and_capture();
    ASSERT_EQ(shotW, 320);
    ASSERT_EQ(shotH, 300);
    // In a window the picture keeps its size: 160 x 90 centred at (80, 105).
    expect_colour(160, 50, kBlack, 0);
    expect_colour(40, 150, kBlack, 0);
    expect_colour(300, 150, kBlack, 0);
    expect_colour(160, 250, kBlack, 0);
    expect_colour(90, 115, kRed, 0);
    expect_colour(230, 115, kGreen, 0);
    expect_colour(90, 185, kBlue, 0);
    expect_colour(230, 185, kWhite, 0);
    EXPECT_FLOAT_EQ(presenter->view_transform().x, 80.0f);
    EXPECT_FLOAT_EQ(presenter->view_transform().y, 105.0f);

    // Stretched, it fills the client whatever its aspect.
    settings.stretchToFill = true;
    presenter->configure(settings);
    // No new picture is published: the one already held is drawn again with the new settings.
    render_and_capture(false);
    expect_colour(5, 5, kRed, 0);
    expect_colour(314, 294, kWhite, 0);
}

TEST_F(PresenterOnWine, UpscalingKeepsTheColoursOfFlatRegions) {
    settings.stretchToFill = false;
    settings.fullScreen = true;  // full screen enlarges the picture: the upscale passes run
    presenter->configure(settings);
    shared.publish(FrameSlot::Main, quadrant_picture(1, 160, 90));
    ASSERT_TRUE(presenter->pull_frames(shared).newPicture);
    set_client_size(480, 270);
    // Checked first, so that missing shaders are reported as such and not as two equal frames at
    // the end.
    ASSERT_TRUE(presenter->statistics().upscaleAvailable) << "the upscale shaders did not build";
    render_and_capture();
    ASSERT_EQ(shotW, 480);
    // A copy, because the next capture overwrites shot.
    const std::vector<std::uint8_t> upscaled = shot;
    expect_colour(60, 60, kRed);
    expect_colour(420, 60, kGreen);
    expect_colour(60, 210, kBlue);
    expect_colour(420, 210, kWhite);

    presenter->set_upscale_wanted(false);
    render_and_capture(false);
    // Flat areas must keep their colours with upscaling on and off; these points lie well away
    // from the edges between quadrants, where the two ways of scaling differ.
    expect_colour(60, 60, kRed);
    expect_colour(420, 210, kWhite);
    // Across the edge the two differ: pass 1 reconstructs, pass 2 sharpens.
    EXPECT_NE(upscaled, shot);
}

TEST_F(PresenterOnWine, ASecondPictureSizeRefitsTheWindow) {
    presenter->configure(settings);
    shared.publish(FrameSlot::Main, quadrant_picture(1, 160, 90));
    ASSERT_TRUE(presenter->pull_frames(shared).newPicture);
    pump();
    EXPECT_EQ(client_size().cx, 160);
    set_client_size(300, 200);  // the user resizes: the same size does not refit
    shared.publish(FrameSlot::Main, quadrant_picture(2, 160, 90));
    ASSERT_TRUE(presenter->pull_frames(shared).newPicture);
    pump();
    // The window keeps the size given by hand, since 160 x 90 was already fitted once.
    EXPECT_EQ(client_size().cx, 300);
    shared.publish(FrameSlot::Main, quadrant_picture(3, 180, 320));
    ASSERT_TRUE(presenter->pull_frames(shared).newPicture);
    pump();
    EXPECT_EQ(client_size().cx, 180);
    EXPECT_EQ(client_size().cy, 320);
    render_and_capture();
    EXPECT_EQ(shotW, 180);
    EXPECT_EQ(shotH, 320);
    expect_colour(5, 5, kRed, 0);
    expect_colour(175, 315, kWhite, 0);
    // Three pictures of two sizes give three calls: the hook fires for each picture taken in here,
    // not only when the size changes.
    EXPECT_EQ(frameSizes.size(), 3u);
}

TEST_F(PresenterOnWine, DrawsACpuCentreRegionPictureAtItsPlace) {
    settings.regionH264 = true;
    presenter->set_upscale_wanted(false);
    presenter->configure(settings);
    shared.publish(FrameSlot::Main, quadrant_picture(1, 160, 90));
    FrameRecord region;
    region.sequence = 2'000'000'001;
    // The region's own pixels are 8 x 8 but stand for the 40 x 30 rectangle at (60, 30) of the
    // full picture, so they are stretched when drawn.
    region.width = 8;
    region.height = 8;
    region.pixels = std::make_shared<PixelBuffer>(8 * 8 * 4);
    for (std::size_t i = 0; i < region.pixels->size(); i += 4) {
        (*region.pixels)[i] = kMagenta.b;
        (*region.pixels)[i + 1] = kMagenta.g;
        (*region.pixels)[i + 2] = kMagenta.r;
    }
    region.hasRoi = true;
    region.fullWidth = 160;
    region.fullHeight = 90;
    region.roiX = 60;
    region.roiY = 30;
    region.roiWidth = 40;
    region.roiHeight = 30;
    shared.publish(FrameSlot::Roi, std::move(region));
    ASSERT_TRUE(presenter->pull_frames(shared).newPicture);
    pump();
    render_and_capture();
    ASSERT_EQ(shotW, 160);
    // Grown by 2 pixels: 58..102 across, 28..62 down.
    expect_colour(80, 45, kMagenta, 0);
    expect_colour(58, 28, kMagenta, 0);
    expect_colour(101, 61, kMagenta, 0);
    // One pixel outside the grown rectangle the main picture must show through unchanged: (57, 28)
    // lies in the red quadrant, (102, 62) in the white and (70, 63) in the blue.
    expect_colour(57, 28, kRed, 0);
    expect_colour(102, 62, kWhite, 0);
    expect_colour(70, 63, kBlue, 0);
}

TEST_F(PresenterOnWine, CountsFrameIntervalsOfNewPicturesOnly) {
    presenter->configure(settings);
    for (std::uint64_t seq = 1; seq <= 4; ++seq) {
        shared.publish(FrameSlot::Main, quadrant_picture(seq, 160, 90));
        ASSERT_TRUE(presenter->pull_frames(shared).newPicture);
        Sleep(5);
        presenter->render(true);
    }
    presenter->render(false);  // a redraw without a new picture
    const PresenterStatistics s = presenter->statistics();
    // Four pictures have three gaps between them, so a fourth interval would mean that the redraw
    // was counted. The lower bound is loose because the exact count is not what is tested.
    EXPECT_GE(s.timings.intervalCount, 1);
    EXPECT_LE(s.timings.intervalCount, 3);
    EXPECT_GE(s.timings.p99IntervalMs, s.timings.p95IntervalMs);
    EXPECT_GT(s.timings.renderMs + s.timings.presentMs, 0.0);
    EXPECT_EQ(s.mainSequence, 4u);
}

TEST_F(PresenterOnWine, ANewStreamGenerationStartsTheStatisticsOverAndDropsThePicture) {
    presenter->configure(settings);
    for (std::uint64_t seq = 1; seq <= 3; ++seq) {
        shared.publish(FrameSlot::Main, quadrant_picture(seq, 160, 90));
        ASSERT_TRUE(presenter->pull_frames(shared).newPicture);
        Sleep(5);
        presenter->render(true);
    }
    // Makes sure there is something to clear, as the zero below would otherwise prove nothing.
    ASSERT_GE(presenter->statistics().timings.intervalCount, 1);
    {
        // The generation is shared state and is changed under its mutex; the braces release the
        // lock before pull_frames is called on the same object.
        std::lock_guard<std::mutex> lock(shared.frameMutex);
        shared.generation += 1;
    }
    EXPECT_TRUE(presenter->pull_frames(shared).videoReset);
    const PresenterStatistics s = presenter->statistics();
    EXPECT_EQ(s.timings.intervalCount, 0);
    EXPECT_EQ(s.mainSequence, 0u);
    // No picture of the new generation has been published, so even a full redraw must come out
    // black.
    render_and_capture(false);
    expect_colour(80, 45, kBlack, 0);  // nothing left to draw
}

}  // namespace

namespace {

TEST_F(PresenterOnWine, TheStatisticsPanelIsAnOpaqueBoxTwelvePixelsFromTheCorner) {
    presenter->set_upscale_wanted(false);
    presenter->configure(settings);
    shared.publish(FrameSlot::Main, quadrant_picture(1, 320, 180));
    ASSERT_TRUE(presenter->pull_frames(shared).newPicture);
    set_client_size(320, 180);
    presenter->set_overlay_visibility(true, false);
    render_and_capture();
    expect_colour(11, 11, kRed, 0);    // outside the panel
    expect_colour(13, 13, kBlack, 0);  // its top-left margin: opaque background
    int ink = 0;
    for (int y = 12; y < 60; ++y)
        for (int x = 12; x < 150; ++x) {
            const Bgr p = at(x, y);
            // The counted area lies inside the red quadrant, whose green is 0, and the panel
            // background is black, so neither passes this test and only text is counted.
            ink += (p.r > 120 && p.g > 90 && p.b < p.r) ? 1 : 0;  // the panel's amber text
        }
    EXPECT_GT(ink, 20) << "no panel text drawn";

    presenter->set_overlay_visibility(false, false);
    // A redraw is enough to remove the panel, because it is drawn over the video and not into the
    // picture.
    render_and_capture(false);
    expect_colour(13, 13, kRed, 0);
}

TEST_F(PresenterOnWine, TheMappingPictureIsBlendedOverTheVideoAsPremultipliedAlpha) {
    presenter->set_upscale_wanted(false);
    presenter->configure(settings);
    int calls = 0;
    // Half-covering red at alpha 128 over the left half of the video, nothing on the right.
    presenter->set_mapping_picture([&calls](int w, int h, OverlayImage& image) {
        // The counter is captured by reference, so the callback may run only while this test body
        // does.
        ++calls;
        image.width = w;
        image.height = h;
        image.pixels.assign(static_cast<std::size_t>(w) * h * 4, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w / 2; ++x) {
                std::uint8_t* p = image.pixels.data() + (static_cast<std::size_t>(y) * w + x) * 4;
                // Red is already multiplied by alpha: full red at 128 is stored as 128. A value of
                // 255 here would be added whole and come out too bright.
                p[2] = 128;
                p[3] = 128;
            }
        image.drewAnything = true;
        return true;
    });
    shared.publish(FrameSlot::Main, quadrant_picture(1, 320, 180));
    ASSERT_TRUE(presenter->pull_frames(shared).newPicture);
    set_client_size(320, 180);
    render_and_capture();
    render_and_capture(false);  // the texture's first build asks for one more
    // Over blue (255, 0, 0): src + dst x (1 - 128 / 255).
    expect_colour(40, 135, Bgr{127, 0, 128}, 3);
    // Zero in all four bytes leaves the video as it is.
    expect_colour(280, 135, kWhite, 0);
    render_and_capture(false);
    // Three renders but two calls: the third finds nothing changed and uses the existing texture.
    EXPECT_EQ(calls, 2) << "the mapping picture is redrawn only when something changed";
    presenter->request_overlay_refresh();
    render_and_capture(false);
    EXPECT_EQ(calls, 3);
}

TEST_F(PresenterOnWine, DiagnosticsOutlineTheSplitPartsInThePicturesCopy) {
    presenter->set_upscale_wanted(false);
    presenter->configure(settings);
    presenter->set_overlay_visibility(false, true);
    {
        std::lock_guard<std::mutex> lock(shared.frameMutex);
        // Describes one split part as large as the whole picture, so its outline runs along the
        // picture's edge.
        shared.splitEntryCount = 1;
        shared.split.partWidth[0] = 320;
        shared.split.partHeight[0] = 180;
        shared.split.senderCpu[0] = 2;
    }
    FrameRecord picture = quadrant_picture(1, 320, 180);
    // Keeps the buffer reachable after the record is moved away, while the line below takes a copy
    // of its bytes. Comparing the two shows any drawing into the shared buffer.
    const std::shared_ptr<PixelBuffer> published = picture.pixels;
    const PixelBuffer before = *published;
    shared.publish(FrameSlot::Main, std::move(picture));
    ASSERT_TRUE(presenter->pull_frames(shared).newPicture);
    set_client_size(320, 180);
    render_and_capture();
    // Red (0, 0, 255) tinted (255, 72, 72) at 18, then outlined (255, 96, 96) at 180.
    expect_colour(1, 40, Bgr{185, 69, 139}, 1);
    expect_colour(0, 100, Bgr{255, 69, 69}, 1);  // the outline over the tinted blue quadrant
    expect_colour(100, 100, Bgr{255, 5, 5}, 1);  // the tint over blue
    EXPECT_EQ(*published, before) << "the published picture must stay untouched";

    presenter->set_overlay_visibility(false, false);
    // The marks are drawn into the presenter's copy of a picture, so switching them off is checked
    // on a newly published one.
    shared.publish(FrameSlot::Main, quadrant_picture(2, 320, 180));
    ASSERT_TRUE(presenter->pull_frames(shared).newPicture);
    render_and_capture();
    expect_colour(1, 40, kRed, 0);
}

TEST_F(PresenterOnWine, DiagnosticsInTheH264RegionModeBoxTheRegionOverTheVideo) {
    presenter->set_upscale_wanted(false);
    presenter->configure(settings);
    // The region type and its position reach the overlay through this separate struct, not through
    // the presenter settings configured above.
    OverlaySettings overlays;
    overlays.regionH264 = true;
    overlays.videoPosition = 1;  // a band of 20 % at the bottom: y 144..180 of 180
    presenter->configure_overlays(overlays);
    presenter->set_overlay_visibility(false, true);
    shared.publish(FrameSlot::Main, quadrant_picture(1, 320, 180));
    ASSERT_TRUE(presenter->pull_frames(shared).newPicture);
    set_client_size(320, 180);
    render_and_capture();
    // The second pass takes the build that stays pending after the overlay texture is created.
    render_and_capture(false);
    // The border (255, 210, 48) at 235 and the fill (255, 120, 48) at 32, premultiplied, over blue.
    expect_colour(100, 145, Bgr{255, 193, 44}, 2);
    expect_colour(100, 175, Bgr{255, 15, 6}, 2);
    expect_colour(100, 140, kBlue, 0);  // above the band
    // Over white the fill lets 223 of 255 through and adds its own share: green 223 + 15 = 238,
    // red 223 + 6 = 229.
    expect_colour(250, 175, Bgr{255, 255 * 223 / 255 + 15, 255 * 223 / 255 + 6}, 2);

    presenter->set_overlay_visibility(false, false);
    // Unlike the split outlines, the box lies in the overlay, so a redraw without a new picture
    // removes it.
    render_and_capture(false);
    expect_colour(100, 145, kBlue, 0);
}

}  // namespace
