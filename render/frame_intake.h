#pragma once
// Frame intake: once per run-loop pass, takes what the stream threads left in the shared view
// state, decides which main and centre-region pictures to show (directly, or paired by capture
// time in the synchronised mode) and uploads CPU pictures into their textures.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shared/frame_record.h"
#include "app/shared/shared_view_state.h"
#include "render/frame_pairing.h"
#include "render/frame_texture_device.h"
#include "render/presenter_settings.h"

// What the statistics panel and the split overlay draw: copies of the shared view state's figures.
struct StatisticsSnapshot {
    ScreenStreamStats screen;
    RoiStreamStats roi;
    int partsPerFrame = 1;
    int splitEntryCount = 0;
    int senderPartCount = 0;
    SplitStats split;
};

struct MainTimings {
    std::array<double, FrameRecord::kStageCount> stageMs{};
    int parts = 1;
};

enum class UploadMode : int {
    None = 0,
    Mapped = 1,           // pixels copied through a mapped texture
    MapFailed = 2,        // the map failed; the texture keeps its previous picture
    NothingUploaded = 3,  // no texture, no size or no pixels
    Gpu = 4,              // a GPU picture, drawn from its own texture
    GpuFailure = 5,       // a GPU diagnostic picture of a decoder failure
};

struct UploadCounters {
    int mappedUploads = 0;
    int mapFailures = 0;
    int skippedUploads = 0;
};

struct IntakeHooks {
    // Size of each main picture shown (the direct touch input announces changes to the phone).
    std::function<void(int width, int height)> frameSize;
    // After a main picture was shown: size the window to it when due.
    std::function<void()> fitWindow;
    // The scalar statistics changed (the settings cap the encoder cores by them).
    std::function<void(const StatisticsSnapshot&)> statisticsChanged;
    // While set, each main picture is copied into a buffer of the presenter's own and this draws
    // into that copy (rows of width * 4 bytes) before the upload; the record's pixels stay untouched.
    std::function<void(std::uint8_t* bgra, int width, int height, const FrameRecord& record)> drawIntoPicture;
    // One line for the debugger output.
    std::function<void(const std::u16string& line)> diagnostic;
};

struct IntakeResult {
    bool newPicture = false;    // a new picture is ready to draw
    bool redrawWanted = false;  // something shown changed (status text, statistics, pictures)
    bool videoReset = false;    // the stream generation changed: all video state was dropped
};

class FrameIntake {
public:
    FrameIntake(FrameTextureDevice& device, std::function<std::int64_t()> monotonicNow, IntakeHooks hooks = {});

    IntakeResult intake(SharedViewState& shared, const PresenterSettings& settings);

    // Drops every picture, queue and texture (after a change of the stream generation).
    void reset_video_state();
    // Drops the centre-region picture everywhere, the shared view state's slot included.
    void clear_roi_frame(SharedViewState& shared);
    // Drops the centre-region picture, its texture and its queued records (the stream is gone).
    void drop_roi_picture();
    // Empties the two pairing queues (the user left the synchronised layout); what is shown stays.
    void clear_pairing_queues() { empty_queues(); }

    // Drawing into the picture (the diagnostic overlays) on with a drawer, off with null.
    void set_draw_into_picture(std::function<void(std::uint8_t*, int, int, const FrameRecord&)> draw) {
        hooks_.drawIntoPicture = std::move(draw);
    }

    // Once per statistics second: the upload counters move to their previous-second copies.
    void roll_second();
    // The skipped count of the current second becomes the one the panel shows.
    void publish_skipped_count() { skippedShown_ = skippedThisSecond_; }

    const FrameRecord& main_record() const { return mainRecord_; }
    const FrameRecord& roi_record() const { return roiRecord_; }
    const std::shared_ptr<GpuFrameResource>& held_main_gpu() const { return heldMainGpu_; }
    const std::shared_ptr<GpuFrameResource>& held_roi_gpu() const { return heldRoiGpu_; }
    // The CPU textures hold a whole picture (not only when they exist).
    bool main_texture_filled() const { return mainTexture_.filled; }
    bool roi_texture_filled() const { return roiTexture_.filled; }

    bool fitted_to_video() const { return fittedToVideo_; }
    void set_fitted_to_video(bool fitted) { fittedToVideo_ = fitted; }

    const StatisticsSnapshot& snapshot() const { return snapshot_; }
    void set_presented_fps(double fps) { snapshot_.screen.presentedFps = fps; }
    const std::u16string& status_copy() const { return statusCopy_; }
    void set_status_copy(const std::u16string& text) { statusCopy_ = text; }
    const MainTimings& last_main_timings() const { return lastMainTimings_; }

    const FrameQueue& main_queue() const { return mainQueue_; }
    const FrameQueue& roi_queue() const { return roiQueue_; }
    int main_dropped() const { return drops_.main; }
    int roi_dropped() const { return drops_.roi; }
    int skipped_this_second() const { return skippedThisSecond_; }
    int skipped_shown() const { return skippedShown_; }
    std::uint64_t last_main_sequence() const { return lastMainSeq_; }
    std::uint64_t last_roi_sequence() const { return lastRoiSeq_; }

    UploadMode upload_mode() const { return uploadMode_; }
    int upload_row_pitch() const { return uploadRowPitch_; }
    double upload_ms() const { return uploadMs_; }
    const UploadCounters& upload_counters() const { return counters_; }
    const UploadCounters& previous_upload_counters() const { return previousCounters_; }

private:
    struct TextureState {
        bool exists = false;
        bool filled = false;
        int width = 0;
        int height = 0;
    };

    bool show_main(FrameRecord&& record);
    bool apply_roi(FrameRecord&& record);
    bool ensure_frame_texture(int width, int height);
    bool upload_main_frame(const FrameRecord& record);
    bool upload_pixels(TextureSlot slot, const FrameRecord& record, const std::uint8_t* pixels, std::int32_t& errorCode,
                       std::uint32_t& rowPitch);
    void release_texture(TextureSlot slot);
    void empty_queues();
    void diagnostic(const std::u16string& line) const;

    FrameTextureDevice& device_;
    std::function<std::int64_t()> now_;
    IntakeHooks hooks_;

    std::u16string statusCopy_;
    StatisticsSnapshot snapshot_;
    MainTimings lastMainTimings_;
    FrameRecord mainRecord_;
    FrameRecord roiRecord_;
    std::shared_ptr<GpuFrameResource> heldMainGpu_;
    std::shared_ptr<GpuFrameResource> heldRoiGpu_;
    TextureState mainTexture_;
    TextureState roiTexture_;
    FrameQueue mainQueue_;
    std::deque<std::int64_t> mainQueuedNs_;  // when each queued main record was queued (monotonic)
    FrameQueue roiQueue_;
    std::uint64_t lastMainSeq_ = 0;
    std::uint64_t lastRoiSeq_ = 0;
    std::uint64_t lastGeneration_ = 0;
    std::uint64_t lastRoiGeneration_ = 0;
    PairingDrops drops_;
    int skippedThisSecond_ = 0;
    int skippedShown_ = 0;
    UploadMode uploadMode_ = UploadMode::None;
    int uploadRowPitch_ = 0;
    UploadCounters counters_;
    UploadCounters previousCounters_;
    double uploadMs_ = 0;
    std::vector<std::uint8_t> pictureStaging_;
    bool fittedToVideo_ = false;
    bool redraw_ = false;
};
