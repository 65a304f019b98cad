/*
 * Takes fresh main and centre-region pictures out of the shared view state and makes them the ones
 * to draw, either by holding their GPU picture or by copying their pixels into a texture. A pass
 * of intake copies the shared fields under the lock, handles ended streams, then shows each
 * picture directly or, in synchronised mode, through two queues that pair them by capture time.
 * The last shown sequence numbers filter out repeats, and redraw_ gathers reasons to draw until
 * the pass reports them. The queues, records and textures have no lock of their own, so calls must
 * not overlap.
 */
#include "render/frame_intake.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <utility>

namespace {
constexpr double kStalledRoiRate = 0.01;  // decoded centre-region pictures per second
// A main picture queued longer than this many pairing tolerances is not waiting for a partner any
// more: one that never qualifies (another size than the region's full size, no capture time)
// would otherwise hold the picture back for good.
constexpr std::int64_t kStaleQueueTolerances = 4;

// Statistics are compared bit for bit: a NaN must not count as a change on every pass.
static_assert(sizeof(ScreenStreamStats) == 7 * sizeof(double), "compared bytewise: no padding");
// With 4-byte ints this is 96 + 40 = 136 bytes, a multiple of 8. An odd number of ints would bring
// tail padding, whose bytes are unspecified and could make equal statistics look changed.
static_assert(sizeof(RoiStreamStats) == 12 * sizeof(double) + 10 * sizeof(int), "compared bytewise: no padding");

template <typename T>
bool same_bytes(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Always gives eight digits, leading zeros included. The cast to unsigned comes first so that
// negative codes shift as plain bits: -2147467259 becomes 0x80004005.
std::u16string hex32(std::int32_t value) {
    static const char16_t kDigits[] = u"0123456789ABCDEF";
    const auto v = static_cast<std::uint32_t>(value);
    std::u16string text = u"0x";
    for (int shift = 28; shift >= 0; shift -= 4) text.push_back(kDigits[(v >> shift) & 0xF]);
    return text;
}

// A record's pixels must cover its whole picture before any of them is read.
bool covers_picture(const FrameRecord& record) {
    if (!record.pixels || record.width <= 0 || record.height <= 0) return false;
    // Widened to 64 bits before multiplying, since the product of two large int sizes could
    // overflow. A 1920 x 1080 picture needs 8294400 bytes; a larger buffer is accepted too.
    const std::uint64_t needed =
        static_cast<std::uint64_t>(record.width) * static_cast<std::uint64_t>(record.height) * 4u;
    return record.pixels->size() >= needed;
}

// Two failure records that carry the very same picture at the same place: the second one changes
// nothing on screen (the decoder shows a repeating failure with the picture it drew first).
bool same_failure_picture(const FrameRecord& a, const FrameRecord& b) {
    // Compares the picture handles, not the pixels, so equal images in two different buffers do
    // not match. At least one handle must be set, or two records without a picture would pass as
    // the same one.
    return a.failed && b.failed && (a.gpu || a.pixels) && a.gpu == b.gpu && a.pixels == b.pixels &&
           a.width == b.width && a.height == b.height && a.fullWidth == b.fullWidth && a.fullHeight == b.fullHeight &&
           a.roiX == b.roiX && a.roiY == b.roiY && a.roiWidth == b.roiWidth && a.roiHeight == b.roiHeight;
}

// Nanoseconds in, milliseconds out: a difference of 2500000 gives 2.5, and a negative one gives 0.
double elapsed_between(std::int64_t later, std::int64_t earlier) {
    return std::max(0.0, static_cast<double>(later - earlier) / 1e6);
}
}  // namespace

FrameIntake::FrameIntake(FrameTextureDevice& device, std::function<std::int64_t()> monotonicNow, IntakeHooks hooks)
    : device_(device), now_(std::move(monotonicNow)), hooks_(std::move(hooks)) {}

// One pass of the intake. The order matters: a changed generation is handled before the records
// taken in this pass are applied, because the reset clears what is on show and sets the last
// sequence numbers to 0. Done afterwards, it would wipe the first picture of the new stream.
IntakeResult FrameIntake::intake(SharedViewState& shared, const PresenterSettings& settings) {
    IntakeResult result;
    shared.mustSyncActive.store(settings.synchronised());

    FrameRecord newMainRecord;
    FrameRecord newRoiRecord;
    bool newMain = false;
    bool newRoi = false;
    std::u16string status;
    ScreenStreamStats screen;
    RoiStreamStats roi;
    int partsPerFrame = 1;
    std::uint64_t generation = 0;
    std::uint64_t roiGeneration = 0;
    {
        // Held only for copying and moving. The texture work and the hooks run after it is
        // released, so a slow upload does not keep the receivers waiting for the mutex.
        std::lock_guard<std::mutex> lock(shared.frameMutex);
        status = shared.statusText;
        screen = shared.screenStats;
        roi = shared.roiStats;
        partsPerFrame = shared.partsPerFrame;
        snapshot_.splitEntryCount = shared.splitEntryCount;
        snapshot_.senderPartCount = shared.senderPartCount;
        snapshot_.split = shared.split;
        generation = shared.generation;
        roiGeneration = shared.roiGeneration;
        // The record is moved out and an empty one left behind, so this pass becomes the holder of
        // its pixels without copying them.
        if (shared.mainFresh && shared.mainFrame.sequence != lastMainSeq_) {
            newMainRecord = std::move(shared.mainFrame);
            shared.mainFrame = FrameRecord{};
            shared.mainFresh = false;
            newMain = true;
        }
        if (shared.roiFresh && shared.roiFrame.sequence != lastRoiSeq_) {
            newRoiRecord = std::move(shared.roiFrame);
            shared.roiFrame = FrameRecord{};
            shared.roiFresh = false;
            newRoi = true;
        }
    }

    if (generation != lastGeneration_) {
        lastGeneration_ = generation;
        reset_video_state();
        result.videoReset = true;
    }
    if (roiGeneration != lastRoiGeneration_) {
        // The centre-region stream is gone: its last picture must not stay drawn over the live
        // main picture. A record taken in this pass came after the end and is applied below.
        lastRoiGeneration_ = roiGeneration;
        drop_roi_picture();
    }
    if (status != statusCopy_) {
        statusCopy_ = status;
        redraw_ = true;
    }
    if (!same_bytes(screen, snapshot_.screen) || !same_bytes(roi, snapshot_.roi) ||
        partsPerFrame != snapshot_.partsPerFrame) {
        snapshot_.screen = screen;
        snapshot_.roi = roi;
        snapshot_.partsPerFrame = partsPerFrame;
        if (hooks_.statisticsChanged) hooks_.statisticsChanged(snapshot_);
        // New statistics alone ask for a redraw only once there is a main picture, shown or just
        // arrived; the hook above hears of them either way.
        if (newMain || mainRecord_.sequence != 0) redraw_ = true;
    }
    if (newMain && newMainRecord.sequence != 0) {
        lastMainTimings_.stageMs = newMainRecord.stageMs;
        lastMainTimings_.parts = std::max(newMainRecord.parts, 1);
    }

    if (settings.synchronised()) {
        if (newMain && newMainRecord.sequence != 0) {
            mainQueue_.push_back(std::move(newMainRecord));
            // mainQueuedNs_ runs parallel to mainQueue_, one arrival time per record. Whatever
            // removes records from one must shorten the other, or the staleness test below reads
            // the wrong time.
            mainQueuedNs_.push_back(now_());
        }
        bool roiLeftOutside = false;
        if (newRoi) {
            if (newRoiRecord.sequence != 0 && newRoiRecord.has_valid_roi()) {
                roiQueue_.push_back(std::move(newRoiRecord));
            } else {
                roiLeftOutside = true;  // dropped: it can never pair
            }
        }
        const std::int64_t tolerance = pairing_tolerance_ns(settings.screenFps);
        trim_frame_queues(mainQueue_, roiQueue_, tolerance, drops_);
        FrameRecord pairedMain;
        FrameRecord pairedRoi;
        const bool paired = pair_frames_by_timestamp(mainQueue_, roiQueue_, tolerance, pairedMain, pairedRoi, drops_);
        // Trimming and pairing only ever take records from the front.
        while (mainQueuedNs_.size() > mainQueue_.size()) mainQueuedNs_.pop_front();
        if (paired) {
            // The main picture goes first: when its size changes, ensure_frame_texture releases
            // the centre-region texture as well, which would throw away a partner applied before
            // it. Both records are already out of the queues, so emptying those does not touch
            // them.
            if (show_main(std::move(pairedMain))) result.newPicture = true;
            if (apply_roi(std::move(pairedRoi))) result.newPicture = true;
        } else if (!mainQueue_.empty()) {
            // An invalid region record in this pass still proves that the stream is alive, so it
            // does not count as silence. With a tolerance of 10 ms, a main picture left unpaired
            // is shown alone once it has waited more than 40 ms, or earlier if the queue is full.
            const bool roiSilent = !roiLeftOutside && roiQueue_.empty() && snapshot_.roi.decodedFps <= kStalledRoiRate;
            const bool stale = mainQueue_.size() >= kMaxQueuedFrames ||
                               now_() - mainQueuedNs_.front() > kStaleQueueTolerances * tolerance;
            if (roiSilent || stale) {
                // Nothing to pair with: show the newest main picture on its own.
                drops_.main += static_cast<int>(mainQueue_.size()) - 1;
                // Taken out before the queue is cleared. With three records waiting, two are
                // counted as dropped and the third is shown.
                FrameRecord newest = std::move(mainQueue_.back());
                mainQueue_.clear();
                mainQueuedNs_.clear();
                if (show_main(std::move(newest))) result.newPicture = true;
            }
        }
    } else {
        // Queued records would pin the receivers' pixel buffers for nothing outside this mode.
        empty_queues();
        if (newMain && show_main(std::move(newMainRecord))) result.newPicture = true;
        if (newRoi && apply_roi(std::move(newRoiRecord))) result.newPicture = true;
    }

    // redraw_ can also be set between passes, by clear_roi_frame for instance. It is handed over
    // here once and then lowered.
    result.redrawWanted = redraw_ || result.newPicture;
    redraw_ = false;
    return result;
}

// Makes the record the current main picture; false leaves mainRecord_ and lastMainSeq_ as they
// were. A GPU picture the device has a view for needs no upload, any other goes through the main
// texture.
bool FrameIntake::show_main(FrameRecord&& record) {
    if (record.sequence == 0 || record.sequence == lastMainSeq_) return false;
    const bool gpuPicture = record.gpu && device_.gpu_has_view(*record.gpu);
    if (gpuPicture) {
        uploadMode_ = record.failed ? UploadMode::GpuFailure : UploadMode::Gpu;
        uploadRowPitch_ = 0;
        uploadMs_ = 0;
    } else {
        heldMainGpu_.reset();
        if (!ensure_frame_texture(record.width, record.height)) return false;
        const std::int64_t start = now_();
        const bool uploaded = upload_main_frame(record);
        uploadMs_ = elapsed_between(now_(), start);
        // A picture that never reached the texture is not shown: the previous one stays, and the
        // next record tries again (its sequence gap then counts this one as skipped).
        if (!uploaded) return false;
    }
    // Going from sequence 10 to 14 counts 3 skipped pictures. The first picture after a reset
    // counts none, and the cap keeps a huge gap within int for the cast.
    if (lastMainSeq_ != 0 && record.sequence > lastMainSeq_ + 1) {
        skippedThisSecond_ += static_cast<int>(std::min<std::uint64_t>(record.sequence - lastMainSeq_ - 1, 1u << 30));
    }
    // From here on record is moved from, so everything below reads mainRecord_ instead.
    mainRecord_ = std::move(record);
    heldMainGpu_ = gpuPicture ? mainRecord_.gpu : nullptr;
    lastMainSeq_ = mainRecord_.sequence;
    if (hooks_.frameSize) hooks_.frameSize(mainRecord_.width, mainRecord_.height);
    if (hooks_.fitWindow) hooks_.fitWindow();
    redraw_ = true;
    return true;
}

bool FrameIntake::apply_roi(FrameRecord&& record) {
    if (record.sequence == 0 || record.sequence == lastRoiSeq_ || !record.has_valid_roi()) return false;
    // For a CPU picture the texture must really have been filled; otherwise a repeated failure
    // would be taken as shown although its upload never succeeded.
    const bool alreadyShown = record.gpu ? record.gpu == heldRoiGpu_ : roiTexture_.filled;
    if (alreadyShown && same_failure_picture(record, roiRecord_)) {
        // The newer record is kept so that its sequence number counts as handled, but nothing asks
        // for a redraw.
        roiRecord_ = std::move(record);
        lastRoiSeq_ = roiRecord_.sequence;
        return false;
    }
    if (record.gpu && device_.gpu_has_view(*record.gpu)) {
        roiRecord_ = std::move(record);
        heldRoiGpu_ = roiRecord_.gpu;
    } else {
        // A CPU picture, such as the decoder-failure diagnostic.
        heldRoiGpu_.reset();
        if (!roiTexture_.exists || roiTexture_.width != record.width || roiTexture_.height != record.height) {
            empty_queues();
            release_texture(TextureSlot::Roi);
            if (record.width <= 0 || record.height <= 0) return false;
            if (!device_.create_texture(TextureSlot::Roi, record.width, record.height)) return false;
            // The texture exists but stays unfilled until an upload succeeds, which is what the
            // repeat test above relies on.
            roiTexture_ = TextureState{true, false, record.width, record.height};
        }
        if (!covers_picture(record)) return false;
        std::int32_t code = 0;
        std::uint32_t pitch = 0;
        if (!upload_pixels(TextureSlot::Roi, record, record.pixels->data(), code, pitch)) return false;
        roiTexture_.filled = true;
        roiRecord_ = std::move(record);
    }
    lastRoiSeq_ = roiRecord_.sequence;
    redraw_ = true;
    return true;
}

// Keeps a texture of the right size. Otherwise both textures, the held GPU pictures and the queued
// records are let go before a new one is made. If creation fails, the slot stays marked as
// missing, so the next picture tries again.
bool FrameIntake::ensure_frame_texture(int width, int height) {
    if (mainTexture_.exists && mainTexture_.width == width && mainTexture_.height == height) return true;
    if (width != mainRecord_.width || height != mainRecord_.height) fittedToVideo_ = false;
    heldMainGpu_.reset();
    heldRoiGpu_.reset();
    empty_queues();
    release_texture(TextureSlot::Roi);
    release_texture(TextureSlot::Main);
    if (width <= 0 || height <= 0) return false;
    if (!device_.create_texture(TextureSlot::Main, width, height)) return false;
    mainTexture_ = TextureState{true, false, width, height};
    return true;
}

// The caller must have checked with covers_picture that the pixels span the whole picture, tightly
// packed. rowPitch is written only on success; errorCode stays 0 when mapping worked but gave no
// usable memory.
bool FrameIntake::upload_pixels(TextureSlot slot, const FrameRecord& record, const std::uint8_t* pixels,
                                std::int32_t& errorCode, std::uint32_t& rowPitch) {
    MappedTexture mapped;
    errorCode = 0;
    if (!device_.map_texture(slot, mapped, errorCode)) return false;
    const std::size_t rowBytes = static_cast<std::size_t>(record.width) * 4u;
    // The device may pad its rows: 100 pixels take 400 bytes, and a pitch of 512 is fine, while
    // one below 400 would make rows overrun each other. The texture is mapped by now, so this exit
    // has to unmap it too.
    if (mapped.data == nullptr || mapped.rowPitch < rowBytes) {
        device_.unmap_texture(slot);
        return false;
    }
    copy_picture_rows(mapped.data, mapped.rowPitch, pixels, rowBytes, record.height);
    device_.unmap_texture(slot);
    rowPitch = mapped.rowPitch;
    return true;
}

bool FrameIntake::upload_main_frame(const FrameRecord& record) {
    if (!mainTexture_.exists || !covers_picture(record)) {
        ++counters_.skippedUploads;
        uploadMode_ = UploadMode::NothingUploaded;
        uploadRowPitch_ = 0;
        return false;
    }
    const std::uint8_t* source = record.pixels->data();
    if (hooks_.drawIntoPicture) {
        // The record's buffer stays read-only: the receiver reuses it for skipped parts.
        const std::size_t bytes = static_cast<std::size_t>(record.width) * static_cast<std::size_t>(record.height) * 4u;
        pictureStaging_.assign(source, source + bytes);
        hooks_.drawIntoPicture(pictureStaging_.data(), record.width, record.height, record);
        source = pictureStaging_.data();
    }
    std::int32_t code = 0;
    std::uint32_t pitch = 0;
    if (!upload_pixels(TextureSlot::Main, record, source, code, pitch)) {
        uploadMode_ = UploadMode::MapFailed;
        uploadRowPitch_ = record.width * 4;
        // Reported only for the first failure since roll_second last cleared the counters, so a
        // lasting fault does not write a line for every picture.
        if (counters_.mapFailures == 0) {
            diagnostic(u"[Zandrel] picture texture map failed (" + hex32(code) + u"); keeping the previous picture\n");
        }
        ++counters_.mapFailures;
        return false;
    }
    ++counters_.mappedUploads;
    uploadMode_ = UploadMode::Mapped;
    uploadRowPitch_ = static_cast<int>(pitch);
    mainTexture_.filled = true;
    return true;
}

// Can be called for an empty slot: the device is asked only when a texture exists, and the state
// is cleared either way.
void FrameIntake::release_texture(TextureSlot slot) {
    TextureState& state = slot == TextureSlot::Main ? mainTexture_ : roiTexture_;
    if (state.exists) device_.release_texture(slot);
    state = TextureState{};
}

void FrameIntake::empty_queues() {
    mainQueue_.clear();
    mainQueuedNs_.clear();
    roiQueue_.clear();
}

// Forgets everything that belongs to the ended video. Zeroed sequence numbers let a new stream
// start at any number above 0 without being taken for a repeat or counted as a gap.
void FrameIntake::reset_video_state() {
    mainRecord_ = FrameRecord{};
    roiRecord_ = FrameRecord{};
    lastMainSeq_ = 0;
    lastRoiSeq_ = 0;
    uploadMs_ = 0;
    skippedThisSecond_ = 0;
    skippedShown_ = 0;
    heldMainGpu_.reset();
    heldRoiGpu_.reset();
    empty_queues();
    release_texture(TextureSlot::Roi);
    release_texture(TextureSlot::Main);
    redraw_ = true;
}

// Clears the shared slot as well as the local picture. Unlike drop_roi_picture alone, it also
// discards waiting main pictures and asks for a redraw in every case.
void FrameIntake::clear_roi_frame(SharedViewState& shared) {
    shared.clear(FrameSlot::Roi);
    empty_queues();
    drop_roi_picture();
    redraw_ = true;
}

void FrameIntake::drop_roi_picture() {
    // Main pictures waiting in the pairing queue stay: with no partner left they are shown alone.
    const bool shown = !roiRecord_.empty() || heldRoiGpu_ || roiTexture_.exists || !roiQueue_.empty();
    roiRecord_ = FrameRecord{};
    heldRoiGpu_.reset();
    lastRoiSeq_ = 0;
    roiQueue_.clear();
    release_texture(TextureSlot::Roi);
    // The test was made before the clearing above, which would have left nothing to find.
    if (shown) redraw_ = true;
}

// Closes a counting interval: the finished counts stay readable in previousCounters_ while new
// ones start from zero.
void FrameIntake::roll_second() {
    previousCounters_ = counters_;
    counters_ = UploadCounters{};
    skippedThisSecond_ = 0;
}

void FrameIntake::diagnostic(const std::u16string& line) const {
    if (hooks_.diagnostic) hooks_.diagnostic(line);
}
