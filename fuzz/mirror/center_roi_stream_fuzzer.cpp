// Feeds arbitrary bytes through the centre-region packet framing as the receiver reads it: the
// 56-byte header, the stage block of version 2, the checks, the payload, and what an accepted
// packet feeds (stage sample, capture time, latest-only rule, statistics window, region geometry).
// Whatever passes the checks must lie within the bounds the decoder and the presenter rely on.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "app/shared/frame_record.h"
#include "mirror/center_roi_stream.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

bool finite_and_not_negative(double v) { return std::isfinite(v) && v >= 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RoiStatsWindow window;
    window.reset(0);
    std::int64_t nowNs = 0;
    std::size_t pos = 0;
    while (size - pos >= kRoiHeaderSize) {
        RoiPacketHeader header = parse_roi_packet_header(data + pos);
        pos += kRoiHeaderSize;
        if (check_roi_magic_version(header) != RoiPacketCheck::Ok) return 0;
        require(header.version == 1 || header.version == 2);
        if (header.version == 2) {
            if (size - pos < kRoiStageBlockSize) return 0;
            parse_roi_stage_times(data + pos, header);
            pos += kRoiStageBlockSize;
        }
        if (check_roi_payload_codec(header) != RoiPacketCheck::Ok) return 0;
        require(header.payloadLength >= 1 && header.payloadLength <= kRoiMaxPayloadBytes);
        require(header.codecWidth >= 1 && header.codecWidth <= kRoiMaxCodecSide);
        require(header.codecHeight >= 1 && header.codecHeight <= kRoiMaxCodecSide);
        if (size - pos < header.payloadLength) return 0;
        const std::size_t after = pos + header.payloadLength;

        window.add_packet(header.payloadLength);
        window.set_last_header(header);
        RoiStageDurations stages;
        if (roi_stage_sample(header, stages)) {
            for (double v :
                 {stages.pre, stages.upload, stages.swap, stages.pipe, stages.writeA, stages.writeB, stages.total})
                require(finite_and_not_negative(v));
            window.add_sample(stages);
        }
        const std::int64_t waiting = static_cast<std::int64_t>(size - after);
        if (roi_should_skip(header, (data[pos] & 1) != 0, waiting)) {
            window.add_drop();
        } else {
            window.add_published(1);
            window.add_decode(static_cast<double>(data[pos]) / 8.0, kRoiModeGpu);
        }

        FrameRecord record;
        record.hasRoi = true;
        record.fullWidth = header.fullWidth;
        record.fullHeight = header.fullHeight;
        record.roiX = header.roiX;
        record.roiY = header.roiY;
        record.roiWidth = header.roiWidth;
        record.roiHeight = header.roiHeight;
        record.captureTimeNs = roi_capture_time_ns(header.timestamp);
        require(record.captureTimeNs >= 0);
        require(header.timestamp > 0 || record.captureTimeNs == 0);
        if (record.has_valid_roi()) {
            require(record.roiX + record.roiWidth <= record.fullWidth);
            require(record.roiY + record.roiHeight <= record.fullHeight);
        }

        // The window's clock moves on by up to 2.55 s per packet, so windows close and start again.
        nowNs += 1 + static_cast<std::int64_t>(data[pos]) * 10'000'000;
        if (window.due(nowNs)) {
            RoiStreamStats stats;
            window.fill(nowNs, stats);
            require(finite_and_not_negative(stats.decodedFps) && finite_and_not_negative(stats.bitrateMbps));
            require(!window.debug_line(nowNs).empty());
            window.restart(nowNs);
        }
        pos = after;
    }
    return 0;
}
