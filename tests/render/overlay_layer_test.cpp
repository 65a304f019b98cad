/*
 * Drives an overlay layer through a series of passes with made-up times and counts what it asks of
 * its texture and of the mapping callback. A pass hands the layer a frame description; the layer
 * decides whether to rebuild its pixels, calls the callback for the mapping picture, adds the
 * diagnostics box if wanted, and creates, updates or releases the fake texture. The return value
 * of update tells whether a rebuild took place, not whether a texture exists. A build that creates
 * the texture leaves a second build pending, so several tests run two passes before they check
 * anything else.
 */
#include "render/overlay_layer.h"

#include <gtest/gtest.h>

namespace {

// Nanoseconds in a millisecond: the tests give times in milliseconds, the layer takes nanoseconds.
constexpr std::int64_t kMs = 1'000'000;

struct FakeOverlayTexture : OverlayTexture {
    int width = 0;
    int height = 0;
    int creates = 0;
    int releases = 0;
    int updates = 0;
    bool failCreate = false;
    std::vector<std::uint8_t> content;

    // The test for w > 0 keeps a released texture, which has size 0 x 0, from counting as one that
    // exists at 0 x 0.
    bool exists_at(int w, int h) const override { return width == w && height == h && w > 0; }
    bool create(int w, int h) override {
        // Counted before the failure switch, so failed attempts show up in the count too.
        ++creates;
        if (failCreate) return false;
        width = w;
        height = h;
        return true;
    }
    void update(const std::uint8_t* pixels, int rowPitch) override {
        ++updates;
        // Copies rowPitch * height bytes using the height of the last successful create, so the
        // caller's buffer must hold that many.
        content.assign(pixels, pixels + static_cast<std::size_t>(rowPitch) * static_cast<std::size_t>(height));
    }
    void release() override {
        ++releases;
        width = height = 0;
    }
};

class OverlayLayerTest : public ::testing::Test {
protected:
    // Declared before the layer that is built on it, so it is constructed first and destroyed
    // last.
    FakeOverlayTexture texture;
    OverlayLayer layer{texture, 10'000 * kMs};
    OverlaySettings settings;
    RoiStreamStats roiStats;
    FrameRecord roi;
    int mappingCalls = 0;
    bool mappingDraws = true;

    void SetUp() override {
        layer.set_mapping_picture([this](int w, int h, OverlayImage& image) {
            ++mappingCalls;
            image.width = w;
            image.height = h;
            // The size is already set here, but no pixels are: this stands for a profile with
            // nothing to draw.
            if (!mappingDraws) return false;
            image.pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4u, 0);
            image.pixels[0] = 200;  // one premultiplied pixel of the mapping picture
            image.pixels[3] = 200;
            image.drewAnything = true;
            return true;
        });
    }
    // The frame carries pointers to the fixture's members, so a test can change settings after
    // this call and the frame still sees the change.
    OverlayFrame frame(float w, float h, bool diagnostics, std::int64_t nowMs) {
        OverlayFrame f;
        f.videoWidth = w;
        f.videoHeight = h;
        f.diagnosticsVisible = diagnostics;
        f.settings = &settings;
        f.pictureWidth = 1920;
        f.pictureHeight = 1080;
        f.roiStats = &roiStats;
        f.roiRecord = &roi;
        f.steadyNowNs = nowMs * kMs;
        return f;
    }
};

TEST_F(OverlayLayerTest, EmptyProfileWithoutDiagnosticsHasNoTexture) {
    mappingDraws = false;
    // True although nothing was drawn: the build ran and found no content, which is why the
    // callback count stays at 1 below.
    EXPECT_TRUE(layer.update(frame(640, 360, false, 10'000)));
    EXPECT_FALSE(layer.has_texture());
    EXPECT_EQ(texture.creates, 0);
    EXPECT_TRUE(layer.pixels().empty());
    // Nothing changed: no rebuild on the next pass.
    EXPECT_FALSE(layer.update(frame(640, 360, false, 10'016)));
    EXPECT_EQ(mappingCalls, 1);
}

TEST_F(OverlayLayerTest, FirstBuildAtANewSizeCreatesTheTextureAndBuildsOnceMore) {
    EXPECT_TRUE(layer.update(frame(640.7f, 360.2f, false, 10'000)));
    EXPECT_EQ(texture.creates, 1);
    EXPECT_EQ(texture.width, 640);  // truncated
    EXPECT_EQ(texture.height, 360);
    EXPECT_EQ(texture.updates, 1);
    // The second build comes from this pending flag, not from a change in the frame; the third
    // pass has neither and returns false.
    EXPECT_TRUE(layer.refresh_pending());
    EXPECT_TRUE(layer.update(frame(640.7f, 360.2f, false, 10'016)));
    EXPECT_EQ(texture.creates, 1);
    EXPECT_EQ(texture.updates, 2);
    EXPECT_FALSE(layer.update(frame(640.7f, 360.2f, false, 10'032)));
    EXPECT_EQ(mappingCalls, 2);
    EXPECT_EQ(texture.content[0], 200);
}

TEST_F(OverlayLayerTest, ResizingRebuildsAtTheNewVideoSize) {
    layer.update(frame(640, 360, false, 10'000));
    // Uses up the pending second build, so that the next rebuild can only come from the new size.
    layer.update(frame(640, 360, false, 10'016));
    layer.update(frame(800, 450, false, 10'032));
    EXPECT_EQ(texture.width, 800);
    EXPECT_EQ(texture.height, 450);
    EXPECT_EQ(texture.creates, 2);
    EXPECT_EQ(layer.width(), 800);
}

TEST_F(OverlayLayerTest, ARefreshRequestRebuildsOnce) {
    layer.update(frame(640, 360, false, 10'000));
    layer.update(frame(640, 360, false, 10'016));
    layer.request_refresh();
    EXPECT_TRUE(layer.update(frame(640, 360, false, 10'032)));
    EXPECT_FALSE(layer.update(frame(640, 360, false, 10'048)));
    // Two calls belong to the texture's first two builds and the third to the request, which is
    // spent after one pass.
    EXPECT_EQ(mappingCalls, 3);
}

TEST_F(OverlayLayerTest, TheBoxIsDrawnWithTheMappingHiddenAndGoesAwayWithTheDiagnostics) {
    settings.regionH264 = true;
    settings.videoPosition = 1;
    layer.set_mapping_ui_hidden(true);
    EXPECT_TRUE(layer.update(frame(640, 360, true, 10'000)));
    EXPECT_EQ(mappingCalls, 0);
    ASSERT_TRUE(layer.has_texture());
    // With the mapping hidden, the box alone is enough reason to keep a texture.
    EXPECT_TRUE(layer.box_shown());
    // The band y 288..360 of the 640 x 360 picture carries the box border.
    const std::size_t border = (static_cast<std::size_t>(288) * 640 + 100) * 4;
    EXPECT_EQ(layer.pixels()[border + 3], 235);
    EXPECT_EQ(layer.pixels()[3], 0);  // above the band: transparent

    layer.update(frame(640, 360, true, 10'016));  // the texture's second build
    EXPECT_TRUE(layer.update(frame(640, 360, false, 10'032)));
    EXPECT_FALSE(layer.has_texture());
    EXPECT_FALSE(layer.box_shown());
    EXPECT_GE(texture.releases, 1);
}

TEST_F(OverlayLayerTest, TheBoxIsRebuiltOncePerRefreshIntervalWhileShown) {
    settings.regionH264 = true;
    settings.hudRefreshMs = 250;
    layer.update(frame(640, 360, true, 10'000));
    layer.update(frame(640, 360, true, 10'016));
    // The last build was at 10,016 ms, so only 184 of the 250 ms have passed; at 10,266 ms exactly
    // 250 have, which is enough, and the count starts again from there.
    EXPECT_FALSE(layer.update(frame(640, 360, true, 10'200)));
    EXPECT_TRUE(layer.update(frame(640, 360, true, 10'266)));
    EXPECT_FALSE(layer.update(frame(640, 360, true, 10'300)));
}

TEST_F(OverlayLayerTest, NoBoxWithoutTheH264RegionTypeOrWithoutAPicture) {
    // With the mapping drawing nothing, a texture could only come from the box.
    mappingDraws = false;
    layer.update(frame(640, 360, true, 10'000));
    EXPECT_FALSE(layer.has_texture());
    settings.regionH264 = true;
    OverlayFrame noPicture = frame(640, 360, true, 10'016);
    noPicture.pictureWidth = 0;
    // Forces a build, so the missing texture is the result of a build without a picture and not of
    // a skipped pass.
    layer.request_refresh();
    layer.update(noPicture);
    EXPECT_FALSE(layer.has_texture());
}

TEST_F(OverlayLayerTest, AMappingPictureOfTheWrongSizeIsNeverUploaded) {
    layer.set_mapping_picture([](int w, int h, OverlayImage& image) {
        image.width = w;
        image.height = h;
        // 640 x 360 needs 921,600 bytes; uploading from these 16 would read far past the end of
        // the buffer.
        image.pixels.assign(16, 255);  // far too small for w x h
        image.drewAnything = true;
        return true;
    });
    layer.update(frame(640, 360, false, 10'000));
    EXPECT_FALSE(layer.has_texture());
    EXPECT_EQ(texture.updates, 0);
}

TEST_F(OverlayLayerTest, AFailedTextureCreationLeavesNoTextureAndTriesAgainLater) {
    texture.failCreate = true;
    layer.update(frame(640, 360, false, 10'000));
    EXPECT_FALSE(layer.has_texture());
    EXPECT_EQ(texture.updates, 0);
    texture.failCreate = false;
    // Asks for a new build explicitly, since nothing else in the frame changes between the two
    // passes.
    layer.request_refresh();
    layer.update(frame(640, 360, false, 10'016));
    EXPECT_TRUE(layer.has_texture());
}

TEST_F(OverlayLayerTest, DegenerateVideoRectanglesBuildAtOnePixelAndUploadNothing) {
    // 0.2 truncates to 0 and -5 is negative; both sides are raised to 1, and a layer of 1 x 1 gets
    // no texture even though the mapping callback can draw.
    layer.update(frame(0.2f, -5.0f, false, 10'000));
    EXPECT_EQ(layer.width(), 1);
    EXPECT_EQ(layer.height(), 1);
    EXPECT_EQ(texture.creates, 0);
}

}  // namespace
