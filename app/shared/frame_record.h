#pragma once
// One decoded picture handed from a receiver to the presenter, always by move.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// A decoded centre-region picture on the GPU. The Direct3D edge derives from it and holds the
// texture and its shader-resource view; the last owner releases them.
struct GpuFrameResource {
    virtual ~GpuFrameResource() = default;
};

using PixelBuffer = std::vector<std::uint8_t>;

// Main pictures the presenter may queue for pairing with the centre region (the synchronised
// mode), besides the one it shows; the screen receiver sizes its buffer ring with it.
inline constexpr std::size_t kMaxPairingQueueFrames = 8;

struct FrameRecord {
    static constexpr int kStageCount = 9;

    int width = 0;
    int height = 0;
    std::shared_ptr<PixelBuffer> pixels;  // BGRX, rows of width * 4 bytes, top row first
    std::shared_ptr<GpuFrameResource> gpu;
    bool failed = false;
    std::u16string failureText;
    std::array<double, kStageCount> stageMs{};
    int parts = 1;
    std::uint64_t sequence = 0;  // 0 marks an empty record
    std::int64_t captureTimeNs = 0;
    bool hasRoi = false;
    int fullWidth = 0;
    int fullHeight = 0;
    int roiX = 0;
    int roiY = 0;
    int roiWidth = 0;
    int roiHeight = 0;
    int codecWidth = 0;
    int codecHeight = 0;

    FrameRecord() = default;
    FrameRecord(FrameRecord&&) noexcept = default;
    FrameRecord& operator=(FrameRecord&&) noexcept = default;
    FrameRecord(const FrameRecord&) = delete;
    FrameRecord& operator=(const FrameRecord&) = delete;

    bool empty() const { return sequence == 0; }

    // Wire-derived geometry: summed in 64 bits so hostile values cannot wrap into "valid".
    bool has_valid_roi() const {
        if (!hasRoi || fullWidth <= 0 || fullHeight <= 0 || roiWidth <= 0 || roiHeight <= 0) return false;
        if (roiX < 0 || roiY < 0) return false;
        return static_cast<std::int64_t>(roiX) + roiWidth <= fullWidth &&
               static_cast<std::int64_t>(roiY) + roiHeight <= fullHeight;
    }
};
