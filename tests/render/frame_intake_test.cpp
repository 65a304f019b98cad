/*
 * Feeds hand-made main and region records to FrameIntake and checks what it takes, uploads, queues
 * and drops. A test publishes into SharedViewState, runs an intake pass on the same thread, then
 * reads the intake's state and the pixels that reached a texture device kept in memory. Time comes
 * from a clock the tests control, and hooks note what the intake reports. With regionH264 and
 * mustSync set, records wait in two queues until a main and a region picture of near capture times
 * pair up. Direct changes to the shared frame data are made under frameMutex.
 */
#include "render/frame_intake.h"

#include <gtest/gtest.h>

#include "mirror/center_roi_slot.h"
#include "render/render_plan.h"
#include "tests/render/memory_texture_device.h"

namespace {

// Times are in nanoseconds; this is one millisecond.
constexpr std::int64_t kMs = 1'000'000;

// A BGRX picture whose pixel (x, y) is unique: B = x, G = y, R = seed.
std::shared_ptr<PixelBuffer> pattern(int w, int h, std::uint8_t seed) {
    auto buf = std::make_shared<PixelBuffer>(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Rows are packed without padding: pixel (3, 2) of a picture 16 wide starts at byte (2
            // * 16 + 3) * 4 = 140.
            std::uint8_t* p = buf->data() + (static_cast<std::size_t>(y) * w + x) * 4;
            p[0] = static_cast<std::uint8_t>(x);
            p[1] = static_cast<std::uint8_t>(y);
            p[2] = seed;
            p[3] = 0xFF;
        }
    }
    return buf;
}

// Gives the pixel that pattern() stores, read as one little-endian word with blue lowest: (3, 3)
// with seed 7 is 0xFF070303. The two functions must change together.
std::uint32_t pattern_pixel(int x, int y, std::uint8_t seed) {
    return static_cast<std::uint32_t>(x & 0xFF) | (static_cast<std::uint32_t>(y & 0xFF) << 8) |
           (static_cast<std::uint32_t>(seed) << 16) | 0xFF000000u;
}

// The default time of 0 stands for no capture time, which keeps a record from pairing, so tests
// that want a pair must pass a time. The stage times and part count are there to be found again in
// last_main_timings().
FrameRecord cpu_main(std::uint64_t seq, int w = 16, int h = 8, std::int64_t timeNs = 0, std::uint8_t seed = 1) {
    FrameRecord r;
    r.sequence = seq;
    r.width = w;
    r.height = h;
    r.pixels = pattern(w, h, seed);
    r.captureTimeNs = timeNs;
    r.stageMs = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    r.parts = 4;
    return r;
}

// A region of 8 x 4 at (4, 2), inside a full picture of 16 x 8 like the default of cpu_main().
// fullW and fullH can be set apart from it to make a region that does not belong to the main
// picture.
FrameRecord gpu_roi(std::uint64_t seq, std::int64_t timeNs, int fullW = 16, int fullH = 8) {
    FrameRecord r;
    r.sequence = seq;
    r.captureTimeNs = timeNs;
    r.gpu = std::make_shared<FakeGpuPicture>();
    r.hasRoi = true;
    r.fullWidth = fullW;
    r.fullHeight = fullH;
    r.roiX = 4;
    r.roiY = 2;
    r.roiWidth = 8;
    r.roiHeight = 4;
    r.width = 8;
    r.height = 4;
    return r;
}

class FrameIntakeTest : public ::testing::Test {
protected:
    // The hooks record picture sizes, fits, statistics changes and diagnostic lines. The drawing
    // hook is null, so the textures hold the published pixels as they are.
    FrameIntakeTest()
        : intake(
              device, [this] { return clock; },
              IntakeHooks{[this](int w, int h) {
                              sizes.push_back({w, h});
                          },
                          [this] { ++fits; }, [this](const StatisticsSnapshot&) { ++statsChanges; }, nullptr,
                          [this](const std::u16string& line) { diagnostics.push_back(line); }}) {}

    IntakeResult pass() { return intake.intake(shared, settings); }

    void publish_main(FrameRecord r) { shared.publish(FrameSlot::Main, std::move(r)); }
    void publish_roi(FrameRecord r) { shared.publish(FrameSlot::Roi, std::move(r)); }

    // Switches on pairing and gives the region stream a decoding rate. That rate is how the intake
    // tells a running stream, worth waiting for, from a silent one at 0.
    void use_synchronised_mode(double roiDecodedFps) {
        settings.regionH264 = true;
        settings.mustSync = true;
        settings.screenFps = 60;
        std::lock_guard<std::mutex> lock(shared.frameMutex);
        shared.roiStats.decodedFps = roiDecodedFps;
    }

    void set_roi_rate(double fps) {
        std::lock_guard<std::mutex> lock(shared.frameMutex);
        shared.roiStats.decodedFps = fps;
    }

    SharedViewState shared;
    MemoryTextureDevice device;
    std::int64_t clock = 1000 * kMs;
    PresenterSettings settings;
    std::vector<std::pair<int, int>> sizes;
    int fits = 0;
    int statsChanges = 0;
    std::vector<std::u16string> diagnostics;
    // Declared last, because members are built in order and its constructor takes the device; the
    // lambdas given to it refer to the clock and counters above.
    FrameIntake intake;
};

TEST_F(FrameIntakeTest, ShowsANewMainPictureInTheSamePassAndCopiesItRowByRowIntoThePitchedTexture) {
    publish_main(cpu_main(1, 16, 8));
    publish_roi(gpu_roi(2'000'000'001, 5 * kMs, 99, 99));  // the region does not hold the main picture back
    const IntakeResult r = pass();
    EXPECT_TRUE(r.newPicture);
    EXPECT_TRUE(r.redrawWanted);
    EXPECT_EQ(intake.main_record().sequence, 1u);
    EXPECT_TRUE(intake.main_texture_filled());
    EXPECT_EQ(intake.upload_mode(), UploadMode::Mapped);
    // The device pads each 64-byte row to 128, so a copy in one block would put the rows out of
    // place; the corner pixels below show that it was done by rows.
    EXPECT_EQ(intake.upload_row_pitch(), 16 * 4 + 64);
    EXPECT_EQ(device.pixel(TextureSlot::Main, 0, 0), pattern_pixel(0, 0, 1));
    EXPECT_EQ(device.pixel(TextureSlot::Main, 15, 7), pattern_pixel(15, 7, 1));
    EXPECT_EQ(intake.upload_counters().mappedUploads, 1);
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{16, 8}}));
    EXPECT_EQ(fits, 1);
    EXPECT_EQ(intake.last_main_timings().parts, 4);
    EXPECT_DOUBLE_EQ(intake.last_main_timings().stageMs[8], 9.0);
    EXPECT_EQ(intake.held_roi_gpu().get(), intake.roi_record().gpu.get());
    EXPECT_TRUE(intake.main_queue().empty());
}

TEST_F(FrameIntakeTest, TakesEachSequenceOnceAndLeavesTheSlotEmpty) {
    publish_main(cpu_main(5));
    EXPECT_TRUE(pass().newPicture);
    EXPECT_FALSE(pass().newPicture);
    // A fresh slot that still carries the shown sequence is left as it is.
    {
        std::lock_guard<std::mutex> lock(shared.frameMutex);
        // Writes the slot directly, so that the record is marked fresh although its sequence, 5,
        // is the one already shown.
        shared.mainFrame = cpu_main(5);
        shared.mainFresh = true;
    }
    EXPECT_FALSE(pass().newPicture);
    std::lock_guard<std::mutex> lock(shared.frameMutex);
    EXPECT_TRUE(shared.mainFresh);
    EXPECT_EQ(shared.mainFrame.sequence, 5u);
}

TEST_F(FrameIntakeTest, WritesTheMustSyncFlagForTheCentreRegionThread) {
    settings.regionH264 = true;
    settings.mustSync = true;
    pass();
    EXPECT_TRUE(shared.mustSyncActive.load());
    settings.centreOnly = true;
    settings.videoPosition = 0;  // centre-only layout: nothing to stay in step with
    // The flag is written again in this pass, so a change of layout takes it back without a call
    // of its own.
    pass();
    EXPECT_FALSE(shared.mustSyncActive.load());
}

TEST_F(FrameIntakeTest, ASequenceJumpFromTenToFourteenCountsThreeSkipped) {
    publish_main(cpu_main(10));
    pass();
    publish_main(cpu_main(14));
    pass();
    // Between 10 and 14 lie 11, 12 and 13: 14 - 10 - 1 = 3.
    EXPECT_EQ(intake.skipped_this_second(), 3);
    // Publishing comes before the roll, because roll_second() sets the running count to 0 and the
    // shown figure must keep the 3.
    intake.publish_skipped_count();
    intake.roll_second();
    EXPECT_EQ(intake.skipped_this_second(), 0);
    EXPECT_EQ(intake.skipped_shown(), 3);
}

TEST_F(FrameIntakeTest, AGenerationChangeDropsEverythingBeforeTheNewPictureIsTaken) {
    publish_main(cpu_main(5, 16, 8));
    publish_roi(gpu_roi(2'000'000'001, 0));
    pass();
    ASSERT_NE(intake.held_roi_gpu(), nullptr);
    {
        std::lock_guard<std::mutex> lock(shared.frameMutex);
        shared.generation = 1;
    }
    // Sequence 20 after 5 would count 14 skipped pictures if the old sequence survived the reset.
    publish_main(cpu_main(20, 16, 8, 0, 7));
    const IntakeResult r = pass();
    EXPECT_TRUE(r.videoReset);
    EXPECT_TRUE(r.newPicture);
    EXPECT_EQ(intake.main_record().sequence, 20u);
    EXPECT_EQ(intake.roi_record().sequence, 0u);
    EXPECT_EQ(intake.held_roi_gpu(), nullptr);
    EXPECT_EQ(intake.skipped_this_second(), 0);  // no gap counted across the reset
    EXPECT_EQ(device.pixel(TextureSlot::Main, 3, 3), pattern_pixel(3, 3, 7));
    // The new generation is remembered, so the reset is reported once and not again in the next
    // pass.
    EXPECT_FALSE(pass().videoReset);
}

TEST_F(FrameIntakeTest, AGenerationChangeEmptiesThePairingQueues) {
    use_synchronised_mode(30.0);
    publish_main(cpu_main(1, 16, 8, 100 * kMs));
    pass();
    // The region's time lies 200 ms after the main picture's, far outside the pairing tolerance,
    // so the two cannot pair and one is left waiting.
    publish_roi(gpu_roi(2'000'000'001, 300 * kMs));
    pass();
    ASSERT_EQ(intake.main_queue().size() + intake.roi_queue().size(), 1u);  // trimming dropped the old main
    {
        std::lock_guard<std::mutex> lock(shared.frameMutex);
        shared.generation = 2;
    }
    // No record is published for this pass: the new generation alone must empty the queues.
    EXPECT_TRUE(pass().videoReset);
    EXPECT_TRUE(intake.main_queue().empty());
    EXPECT_TRUE(intake.roi_queue().empty());
}

TEST_F(FrameIntakeTest, APictureOfANewSizeRefitsTheWindowAndDropsTheRegionTextures) {
    publish_main(cpu_main(1, 16, 8));
    FrameRecord cpuRoi = gpu_roi(2'000'000'001, 0);
    // A CPU picture is uploaded into the region's texture, and this test needs that texture to
    // exist before it can be dropped.
    cpuRoi.gpu.reset();
    cpuRoi.pixels = pattern(8, 4, 3);
    publish_roi(std::move(cpuRoi));
    pass();
    // Marks the window as fitted by hand; a picture of the same size must leave the mark, and the
    // wider one below must clear it.
    intake.set_fitted_to_video(true);
    ASSERT_TRUE(device.has(TextureSlot::Roi));
    ASSERT_TRUE(intake.roi_texture_filled());

    publish_main(cpu_main(2, 16, 8));
    pass();
    EXPECT_TRUE(intake.fitted_to_video());  // same size: the window stays as the user left it
    EXPECT_TRUE(device.has(TextureSlot::Roi));

    publish_main(cpu_main(3, 32, 8));
    pass();
    EXPECT_FALSE(intake.fitted_to_video());
    EXPECT_FALSE(device.has(TextureSlot::Roi));
    EXPECT_FALSE(intake.roi_texture_filled());
    EXPECT_EQ(device.textures.at(TextureSlot::Main).width, 32);
    // The fit hook runs for each main picture shown here, also the one of unchanged size, so three
    // pictures give three calls; the flag, not the hook, tells of a new size.
    EXPECT_EQ(fits, 3);
}

TEST_F(FrameIntakeTest, AFailedMapIsNotShownAndTheNextRecordTriesAgain) {
    publish_main(cpu_main(1, 16, 8, 0, 1));
    pass();
    // The next two pictures both fail to map; the texture must keep picture 1 throughout.
    device.failNextMaps = 2;
    publish_main(cpu_main(2, 16, 8, 0, 2));
    const IntakeResult failed = pass();
    EXPECT_FALSE(failed.newPicture);
    EXPECT_EQ(intake.upload_mode(), UploadMode::MapFailed);
    // After a failure the pitch is the packed row of 64 bytes, without the device's padding.
    EXPECT_EQ(intake.upload_row_pitch(), 16 * 4);
    EXPECT_EQ(intake.main_record().sequence, 1u);  // the old picture is still what is shown
    EXPECT_EQ(device.pixel(TextureSlot::Main, 5, 5), pattern_pixel(5, 5, 1));
    EXPECT_EQ(fits, 1);
    publish_main(cpu_main(3, 16, 8, 0, 3));
    EXPECT_FALSE(pass().newPicture);
    EXPECT_EQ(intake.upload_counters().mapFailures, 2);
    ASSERT_EQ(diagnostics.size(), 1u);  // one line per statistics second
    EXPECT_NE(diagnostics[0].find(u"0x887A0005"), std::u16string::npos);

    publish_main(cpu_main(4, 16, 8, 0, 4));
    EXPECT_TRUE(pass().newPicture);
    EXPECT_EQ(intake.main_record().sequence, 4u);
    EXPECT_EQ(device.pixel(TextureSlot::Main, 5, 5), pattern_pixel(5, 5, 4));
    // From 1 to 4: 4 - 1 - 1 = 2. A failed picture does not advance the shown sequence, so it ends
    // up counted as skipped.
    EXPECT_EQ(intake.skipped_this_second(), 2);  // the two pictures that never reached the screen
}

TEST_F(FrameIntakeTest, APixelBufferShorterThanThePictureIsNotRead) {
    FrameRecord r = cpu_main(1, 16, 8);
    // Leaves 511 bytes where 16 * 8 * 4 = 512 are needed. The length is checked before the texture
    // is mapped, which is why the map count stays 0.
    r.pixels->resize(16 * 8 * 4 - 1);
    publish_main(std::move(r));
    EXPECT_FALSE(pass().newPicture);
    EXPECT_EQ(intake.upload_mode(), UploadMode::NothingUploaded);
    EXPECT_EQ(intake.upload_counters().skippedUploads, 1);
    EXPECT_EQ(device.maps, 0);
}

TEST_F(FrameIntakeTest, AFailedTextureCreationShowsNothing) {
    device.failCreate = true;
    publish_main(cpu_main(1));
    EXPECT_FALSE(pass().newPicture);
    // Sequence 0 means that nothing has been shown yet; the failed record must not become the
    // shown one.
    EXPECT_EQ(intake.main_record().sequence, 0u);
    device.failCreate = false;
    publish_main(cpu_main(2));
    EXPECT_TRUE(pass().newPicture);
}

TEST_F(FrameIntakeTest, DrawingIntoThePictureLeavesThePublishedBufferUntouched) {
    // A second intake on the same device, with nothing but the drawing hook set; the hook
    // overwrites the blue byte of pixel (0, 0).
    FrameIntake drawing(
        device, [] { return std::int64_t{0}; },
        IntakeHooks{nullptr, nullptr, nullptr, [](std::uint8_t* bgra, int, int, const FrameRecord&) { bgra[0] = 0xEE; },
                    nullptr});
    FrameRecord r = cpu_main(1, 16, 8);
    const std::shared_ptr<PixelBuffer> published = r.pixels;
    // A copy of the bytes, not of the pointer, so that drawing into the shared buffer would show
    // as a difference.
    const PixelBuffer before = *published;
    publish_main(std::move(r));
    EXPECT_TRUE(drawing.intake(shared, settings).newPicture);
    EXPECT_EQ(*published, before);
    EXPECT_EQ(device.pixel(TextureSlot::Main, 0, 0) & 0xFF, 0xEEu);
    // The pixel beside the drawn one must still come from the published picture.
    EXPECT_EQ(device.pixel(TextureSlot::Main, 1, 0), pattern_pixel(1, 0, 1));
}

TEST_F(FrameIntakeTest, DrawingIntoThePictureCanBeTurnedOnAndOffBetweenPictures) {
    intake.set_draw_into_picture([](std::uint8_t* bgra, int, int, const FrameRecord&) { bgra[0] = 0xEE; });
    publish_main(cpu_main(1, 16, 8));
    ASSERT_TRUE(pass().newPicture);
    EXPECT_EQ(device.pixel(TextureSlot::Main, 0, 0) & 0xFF, 0xEEu);

    // A null function turns drawing off from the next picture on; the same pixel then shows its
    // published value again.
    intake.set_draw_into_picture(nullptr);
    publish_main(cpu_main(2, 16, 8));
    ASSERT_TRUE(pass().newPicture);
    EXPECT_EQ(device.pixel(TextureSlot::Main, 0, 0), pattern_pixel(0, 0, 1));
}

TEST_F(FrameIntakeTest, GpuMainPicturesAreHeldWithoutUpload) {
    FrameRecord r;
    r.sequence = 1;
    r.width = 16;
    r.height = 8;
    r.gpu = std::make_shared<FakeGpuPicture>();
    // A failed GPU record is taken and held like a good one; the upload mode is what tells it
    // apart.
    r.failed = true;
    publish_main(std::move(r));
    EXPECT_TRUE(pass().newPicture);
    EXPECT_EQ(intake.upload_mode(), UploadMode::GpuFailure);
    EXPECT_NE(intake.held_main_gpu(), nullptr);
    EXPECT_EQ(device.maps, 0);
    EXPECT_DOUBLE_EQ(intake.upload_ms(), 0.0);
}

TEST_F(FrameIntakeTest, ACpuRegionPictureIsUploadedIntoItsOwnTexture) {
    FrameRecord r = gpu_roi(2'000'000'001, 0);
    r.gpu.reset();
    r.pixels = pattern(8, 4, 9);
    publish_roi(std::move(r));
    EXPECT_TRUE(pass().newPicture);
    EXPECT_TRUE(intake.roi_texture_filled());
    EXPECT_EQ(intake.held_roi_gpu(), nullptr);
    EXPECT_EQ(device.pixel(TextureSlot::Roi, 7, 3), pattern_pixel(7, 3, 9));

    FrameRecord noRegion = gpu_roi(2'000'000'002, 0);
    noRegion.roiX = 10;  // 10 + 8 > 16: no valid region
    publish_roi(std::move(noRegion));
    EXPECT_FALSE(pass().newPicture);
    // The rejected record leaves the last sequence at the earlier region, so it does not count as
    // taken.
    EXPECT_EQ(intake.last_roi_sequence(), 2'000'000'001u);
}

// The decoder shows a failure that repeats with the picture it drew first: only a record that
// changes what is on screen is a new picture.
TEST_F(FrameIntakeTest, ARepeatedFailurePictureAtTheSamePlaceIsNoNewPicture) {
    // change() turns a copy of the first record into the second one; newPicture says whether the
    // second must count as a new picture.
    struct Case {
        const char* what;
        bool cpuPicture;
        void (*change)(FrameRecord& next, const FrameRecord& first);
        bool newPicture;
    };
    const Case cases[] = {
        {"same GPU failure picture", false, [](FrameRecord&, const FrameRecord&) {}, false},
        {"same CPU failure picture", true, [](FrameRecord&, const FrameRecord&) {}, false},
        {"moved region", false, [](FrameRecord& n, const FrameRecord&) { n.roiX = 6; }, true},
        {"another picture", false,
         [](FrameRecord& n, const FrameRecord&) { n.gpu = std::make_shared<FakeGpuPicture>(); }, true},
        {"another CPU picture", true, [](FrameRecord& n, const FrameRecord&) { n.pixels = pattern(8, 4, 3); }, true},
        {"a decoded picture", false, [](FrameRecord& n, const FrameRecord&) { n.failed = false; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SharedViewState state;
        MemoryTextureDevice textures;
        FrameIntake in(textures, [this] { return clock; });
        FrameRecord first = gpu_roi(2'000'000'001, 0);
        first.failed = true;
        if (c.cpuPicture) {
            first.gpu.reset();
            first.pixels = pattern(8, 4, 9);
        }
        FrameRecord next = gpu_roi(2'000'000'002, 0);
        next.failed = true;
        // Both records share the same picture objects, so before change() runs they differ in
        // nothing but the sequence.
        next.gpu = first.gpu;
        next.pixels = first.pixels;
        // Runs before first is moved into the slot, while both records are still whole.
        c.change(next, first);
        state.publish(FrameSlot::Roi, std::move(first));
        ASSERT_TRUE(in.intake(state, settings).newPicture);
        state.publish(FrameSlot::Roi, std::move(next));
        EXPECT_EQ(in.intake(state, settings).newPicture, c.newPicture);
        // A repeated record is taken over even when it is no new picture, so the sequence moves on
        // in every case.
        EXPECT_EQ(in.last_roi_sequence(), 2'000'000'002u);
        EXPECT_EQ(in.roi_record().sequence, 2'000'000'002u);
    }
}

TEST_F(FrameIntakeTest, SynchronisedModeShowsOnlyPairsWithMatchingCaptureTimes) {
    use_synchronised_mode(60.0);
    publish_main(cpu_main(1, 16, 8, 100 * kMs));
    EXPECT_FALSE(pass().newPicture);  // waits for its centre region
    EXPECT_EQ(intake.main_queue().size(), 1u);
    // The times are 3 ms apart, within the tolerance of about 9.33 ms at 60 fps, so the waiting
    // picture pairs.
    publish_roi(gpu_roi(2'000'000'001, 103 * kMs));
    const IntakeResult r = pass();
    EXPECT_TRUE(r.newPicture);
    EXPECT_EQ(intake.main_record().sequence, 1u);
    EXPECT_EQ(intake.roi_record().sequence, 2'000'000'001u);
    EXPECT_TRUE(intake.main_queue().empty());
    EXPECT_TRUE(intake.roi_queue().empty());
}

TEST_F(FrameIntakeTest, SynchronisedModeWithASilentRegionStreamShowsTheNewestQueuedPicture) {
    use_synchronised_mode(30.0);
    for (std::uint64_t seq = 1; seq <= 3; ++seq) {
        // The seed follows the sequence, so the pixel read at the end proves that picture 3 was
        // the one uploaded.
        publish_main(cpu_main(seq, 16, 8, static_cast<std::int64_t>(seq) * 16 * kMs, static_cast<std::uint8_t>(seq)));
        EXPECT_FALSE(pass().newPicture);
    }
    ASSERT_EQ(intake.main_queue().size(), 3u);
    // Nothing new is published after this; the rate of 0 alone ends the wait. Of three queued
    // pictures the newest is shown and two are dropped.
    set_roi_rate(0.0);  // the region stream stopped
    EXPECT_TRUE(pass().newPicture);
    EXPECT_EQ(intake.main_record().sequence, 3u);
    EXPECT_EQ(intake.main_dropped(), 2);
    EXPECT_TRUE(intake.main_queue().empty());
    EXPECT_EQ(device.pixel(TextureSlot::Main, 1, 1), pattern_pixel(1, 1, 3));
}

// The region stream runs (its rate is above 0) but no main picture can ever pair: the newest one
// is shown once the oldest queued one has waited four pairing tolerances (60 fps: 9.33 ms each).
TEST_F(FrameIntakeTest, SynchronisedModeShowsAMainPictureThatCanNeverPairOnceItWaitedFourTolerances) {
    struct Case {
        const char* name;
        int roiFullWidth;
        std::int64_t mainTimeNs;
    } const cases[] = {
        {"the region's full size differs from the picture", 17, 100 * kMs},
        {"the picture has no capture time", 16, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedViewState state;
        MemoryTextureDevice textures;
        std::int64_t now = 1000 * kMs;
        // The lambda reads now at each call, so raising it ages the records already in the queue.
        FrameIntake in(textures, [&] { return now; });
        PresenterSettings sync;
        sync.regionH264 = true;
        sync.mustSync = true;
        sync.screenFps = 60;
        const std::int64_t tolerance = pairing_tolerance_ns(60);
        {
            std::lock_guard<std::mutex> lock(state.frameMutex);
            state.roiStats.decodedFps = 60;
        }
        state.publish(FrameSlot::Main, cpu_main(1, 16, 8, c.mainTimeNs, 1));
        state.publish(FrameSlot::Roi, gpu_roi(2'000'000'001, 100 * kMs, c.roiFullWidth, 8));
        EXPECT_FALSE(in.intake(state, sync).newPicture);
        now += 2 * tolerance;
        // A time of 0 stays 0, so that the second picture cannot pair in that case either.
        state.publish(FrameSlot::Main, cpu_main(2, 16, 8, c.mainTimeNs == 0 ? 0 : c.mainTimeNs + kMs, 2));
        EXPECT_FALSE(in.intake(state, sync).newPicture) << "still young enough to wait for its region";
        EXPECT_EQ(in.main_queue().size(), 2u);
        // The first picture has now waited 4 tolerances and 1 ns, about 37.3 ms, just over the
        // limit. The second has waited about half of that, so it is the oldest one's age that
        // counts.
        now += 2 * tolerance + 1;
        EXPECT_TRUE(in.intake(state, sync).newPicture);
        EXPECT_EQ(in.main_record().sequence, 2u) << "the newest, not the oldest";
        EXPECT_EQ(in.main_dropped(), 1);
        EXPECT_TRUE(in.main_queue().empty());
    }
}

TEST_F(FrameIntakeTest, SynchronisedModeShowsTheNewestMainPictureWhenTheQueueFillsWithoutAPair) {
    use_synchronised_mode(60.0);
    publish_roi(gpu_roi(2'000'000'001, 100 * kMs, 16, 8));
    // Stops one short of the limit, so each of these pictures waits. The clock stands still here,
    // which leaves the full queue, not the waiting time, as the reason for the next picture to be
    // shown.
    for (std::uint64_t seq = 1; seq < kMaxQueuedFrames; ++seq) {
        publish_main(cpu_main(seq, 16, 8, 0, static_cast<std::uint8_t>(seq)));  // no capture time: never pairs
        EXPECT_FALSE(pass().newPicture) << seq;
    }
    publish_main(cpu_main(kMaxQueuedFrames, 16, 8, 0, 8));
    EXPECT_TRUE(pass().newPicture) << "a full queue without a pair";
    EXPECT_EQ(intake.main_record().sequence, kMaxQueuedFrames);
    EXPECT_EQ(intake.main_dropped(), static_cast<int>(kMaxQueuedFrames) - 1);
    EXPECT_EQ(device.pixel(TextureSlot::Main, 1, 1), pattern_pixel(1, 1, 8));
}

TEST_F(FrameIntakeTest, ARegionRecordWithoutAValidRegionIsDroppedAndHoldsTheFallbackForThatPass) {
    // At a rate of 0 a waiting main picture would be shown at once; the region record that arrives
    // in the same pass holds it back, though it is itself thrown away.
    use_synchronised_mode(0.0);
    publish_main(cpu_main(1, 16, 8, 100 * kMs));
    FrameRecord bad = gpu_roi(2'000'000'001, 100 * kMs);
    bad.hasRoi = false;
    publish_roi(std::move(bad));
    EXPECT_FALSE(pass().newPicture);
    EXPECT_TRUE(intake.roi_queue().empty());
    EXPECT_EQ(intake.main_queue().size(), 1u);
    EXPECT_TRUE(pass().newPicture);  // next pass: nothing new outside the queue, the stream is silent
}

TEST_F(FrameIntakeTest, QueuedRecordsKeepTheirPixelBuffersAliveAndUnchanged) {
    use_synchronised_mode(60.0);
    std::vector<std::shared_ptr<PixelBuffer>> published;
    for (std::uint64_t seq = 1; seq <= 4; ++seq) {
        FrameRecord r = cpu_main(seq, 16, 8, static_cast<std::int64_t>(seq) * kMs, static_cast<std::uint8_t>(seq));
        // Copied before the record is moved away, so that the test is one known holder of each
        // buffer.
        published.push_back(r.pixels);
        publish_main(std::move(r));
        pass();
    }
    ASSERT_EQ(intake.main_queue().size(), 4u);
    for (std::size_t i = 0; i < published.size(); ++i) {
        // Held by the test and by the queue: a receiver's ring must not reuse it yet.
        EXPECT_EQ(published[i].use_count(), 2) << "buffer " << i;
        // Byte 2 of the first pixel is the seed, so it shows that no later picture was written
        // into this buffer.
        EXPECT_EQ((*published[i])[2], static_cast<std::uint8_t>(i + 1));
    }
    // The four main pictures, at 1 to 4 ms, all lie within the tolerance of this region; the exact
    // match, sequence 4, is shown and the earlier ones are dropped.
    publish_roi(gpu_roi(2'000'000'001, 4 * kMs));
    EXPECT_TRUE(pass().newPicture);
    // The shown picture holds its own; the dropped ones are let go.
    EXPECT_EQ(published[3].use_count(), 2);
    EXPECT_EQ(published[0].use_count(), 1);
}

TEST_F(FrameIntakeTest, LeavingSynchronisedModeEmptiesTheQueues) {
    use_synchronised_mode(60.0);
    publish_main(cpu_main(1, 16, 8, 1 * kMs));
    pass();
    ASSERT_EQ(intake.main_queue().size(), 1u);
    // Picture 1 is still waiting when the mode ends. It is dropped, not shown late: the next
    // picture goes straight to the screen.
    settings.mustSync = false;
    publish_main(cpu_main(2, 16, 8, 2 * kMs));
    EXPECT_TRUE(pass().newPicture);
    EXPECT_TRUE(intake.main_queue().empty());
    EXPECT_EQ(intake.main_record().sequence, 2u);
}

TEST_F(FrameIntakeTest, ClearingThePairingQueuesDropsTheWaitingRecordsAndKeepsWhatIsShown) {
    use_synchronised_mode(60.0);
    publish_main(cpu_main(1, 16, 8, 1 * kMs, 1));
    publish_roi(gpu_roi(2'000'000'001, 1 * kMs));
    ASSERT_TRUE(pass().newPicture);
    // Main pictures waiting for their centre region.
    publish_main(cpu_main(2, 16, 8, 40 * kMs, 2));
    // This pass moves picture 2 from the slot into the queue before picture 3 is published, as the
    // slot holds one record.
    pass();
    publish_main(cpu_main(3, 16, 8, 60 * kMs, 3));
    pass();
    ASSERT_EQ(intake.main_queue().size(), 2u);
    // Clearing touches the queues alone; the shown record and its texture stay, as the checks on
    // picture 1 confirm.
    intake.clear_pairing_queues();
    EXPECT_TRUE(intake.main_queue().empty());
    EXPECT_EQ(intake.main_record().sequence, 1u);
    EXPECT_EQ(device.pixel(TextureSlot::Main, 1, 1), pattern_pixel(1, 1, 1));
    // A centre region waiting for its main picture.
    publish_roi(gpu_roi(2'000'000'002, 90 * kMs));
    pass();
    ASSERT_EQ(intake.roi_queue().size(), 1u);
    intake.clear_pairing_queues();
    EXPECT_TRUE(intake.roi_queue().empty());
    // A later pair is shown as usual.
    publish_main(cpu_main(4, 16, 8, 600 * kMs, 4));
    pass();
    publish_roi(gpu_roi(2'000'000'003, 600 * kMs));
    EXPECT_TRUE(pass().newPicture);
    EXPECT_EQ(intake.main_record().sequence, 4u);
}

TEST_F(FrameIntakeTest, ClearingTheRegionDropsItFromTheSlotAndTheScreen) {
    publish_roi(gpu_roi(2'000'000'001, 0));
    pass();
    // Left in the slot unread, so clearing must take it out there too; otherwise the next pass
    // would show the region again.
    publish_roi(gpu_roi(2'000'000'002, 0));
    intake.clear_roi_frame(shared);
    EXPECT_EQ(intake.held_roi_gpu(), nullptr);
    EXPECT_EQ(intake.roi_record().sequence, 0u);
    EXPECT_EQ(intake.last_roi_sequence(), 0u);
    EXPECT_FALSE(shared.roiFresh);
    // The window still shows the old region until it is drawn again, so the pass must ask for that
    // although no picture is new.
    EXPECT_TRUE(pass().redrawWanted);
}

TEST_F(FrameIntakeTest, StatisticsAndStatusChangesAskForARedraw) {
    EXPECT_TRUE(pass().redrawWanted);  // the first status text differs from the empty copy
    EXPECT_FALSE(pass().redrawWanted);
    shared.set_status_text(u"已连接");
    EXPECT_TRUE(pass().redrawWanted);
    EXPECT_EQ(intake.status_copy(), u"已连接");

    {
        std::lock_guard<std::mutex> lock(shared.frameMutex);
        shared.screenStats.receivedFps = 60;
        shared.senderPartCount = 8;
    }
    EXPECT_FALSE(pass().redrawWanted);  // nothing shown yet: the panel shows the status line
    // The statistics hook runs though no redraw is wanted: the change is noticed whether or not it
    // can be seen yet.
    EXPECT_EQ(statsChanges, 1);
    EXPECT_EQ(intake.snapshot().senderPartCount, 8);
    publish_main(cpu_main(1));
    pass();
    {
        std::lock_guard<std::mutex> lock(shared.frameMutex);
        shared.screenStats.receivedFps = 59;
    }
    EXPECT_TRUE(pass().redrawWanted);
    EXPECT_EQ(statsChanges, 2);
    {
        std::lock_guard<std::mutex> lock(shared.frameMutex);
        // NaN is unequal to itself, so a plain comparison would see a change in each pass and ask
        // for redraws without end.
        shared.screenStats.bitrateMbps = std::numeric_limits<double>::quiet_NaN();
    }
    // This pass takes in the change to NaN; the next one compares NaN with NaN.
    pass();
    EXPECT_FALSE(pass().redrawWanted);  // an unchanged NaN is no change
}

TEST_F(FrameIntakeTest, UploadCountersMoveToThePreviousSecond) {
    publish_main(cpu_main(1));
    pass();
    publish_main(cpu_main(2));
    pass();
    // The two uploads, one for each picture, move to the previous second and the running counters
    // start again from 0.
    intake.roll_second();
    EXPECT_EQ(intake.previous_upload_counters().mappedUploads, 2);
    EXPECT_EQ(intake.upload_counters().mappedUploads, 0);
}

TEST_F(FrameIntakeTest, UploadTimeIsMeasuredOnTheHandedInClock) {
    // Each reading moves this clock on by 2 ms, so an upload timed by one reading before and one
    // after takes exactly 2 ms; a further reading in between would give 4.
    FrameIntake timed(
        device, [this] { return clock += 2 * kMs; }, IntakeHooks{});
    publish_main(cpu_main(1));
    timed.intake(shared, settings);
    EXPECT_DOUBLE_EQ(timed.upload_ms(), 2.0);
}

// The centre-region stream stops: its receiver empties the slot, zeroes its figures and raises the
// region generation. Its last picture then goes, and the main pictures that follow are drawn whole,
// without the region quad, whether or not they are paired with the region.
class StoppedRegionStream : public FrameIntakeTest, public ::testing::WithParamInterface<bool> {
protected:
    // The region may come from a held GPU picture or a filled texture, so either counts as a
    // source; roi_quad_wanted() then judges it together with the shown records and the settings.
    bool region_drawn() {
        const bool source = intake.held_roi_gpu() != nullptr || intake.roi_texture_filled();
        return roi_quad_wanted(settings, intake.main_record(), intake.main_texture_filled(), intake.roi_record(),
                               source);
    }
};

TEST_P(StoppedRegionStream, TheNextMainPicturesAreDrawnWithoutTheRegion) {
    settings.regionH264 = true;
    settings.mustSync = GetParam();
    settings.screenFps = 60;
    set_roi_rate(60.0);
    publish_main(cpu_main(1, 16, 8, 100 * kMs));
    // Captured 1 ms after the main picture, so in the paired case the two match.
    publish_roi(gpu_roi(2'000'000'001, 101 * kMs));
    ASSERT_TRUE(pass().newPicture);
    ASSERT_EQ(intake.main_record().sequence, 1u);
    ASSERT_TRUE(region_drawn());

    end_roi_stream_in_view(shared);  // as the region's receiver does
    EXPECT_TRUE(pass().redrawWanted) << "the window must be drawn again without the region";
    EXPECT_FALSE(region_drawn());
    EXPECT_EQ(intake.roi_record().sequence, 0u);
    EXPECT_EQ(intake.held_roi_gpu(), nullptr);
    for (std::uint64_t seq = 2; seq <= 3; ++seq) {
        // Capture times of 132 and 148 ms, with no region to match. In the paired case too, each
        // is shown in its own pass, because the stopped stream's rate is 0.
        publish_main(cpu_main(seq, 16, 8, static_cast<std::int64_t>(100 + 16 * seq) * kMs,
                              static_cast<std::uint8_t>(seq)));
        EXPECT_TRUE(pass().newPicture) << "main picture " << seq;
        EXPECT_EQ(intake.main_record().sequence, seq);
        EXPECT_FALSE(region_drawn()) << "main picture " << seq;
    }

    // The stream comes back: its pictures are drawn again.
    set_roi_rate(60.0);
    publish_main(cpu_main(4, 16, 8, 200 * kMs));
    // The same capture time as main picture 4, so the paired case finds a match now that the rate
    // is above 0 again.
    publish_roi(gpu_roi(2'000'000'002, 200 * kMs));
    EXPECT_TRUE(pass().newPicture);
    EXPECT_TRUE(region_drawn());
}

// Runs the test with pairing off and on; the parameter goes into settings.mustSync.
INSTANTIATE_TEST_SUITE_P(PairingOnAndOff, StoppedRegionStream, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "paired" : "unpaired");
                         });

}  // namespace
