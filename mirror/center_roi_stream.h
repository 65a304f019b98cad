#pragma once
// The "ZDV1" centre-region stream: packet header, its checks, the latest-only rule, the stage-time
// sample and the once-a-second statistics window with its texts. Pure logic over byte arrays;
// the receiver does the reading.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "app/shared/frame_record.h"
#include "app/shared/shared_view_state.h"

inline constexpr std::uint32_t kRoiPacketMagic = 0x5A445631u;  // "ZDV1"
inline constexpr std::size_t kRoiHeaderSize = 56;              // version 1
inline constexpr std::size_t kRoiStageBlockSize = 56;          // appended by version 2
inline constexpr std::uint32_t kRoiMaxPayloadBytes = 4u * 1024u * 1024u;
// Largest coded side accepted from the wire: the decoder would otherwise be set up for any size.
inline constexpr std::int32_t kRoiMaxCodecSide = 8192;
inline constexpr std::int32_t kRoiFlagKeyFrame = 1;
inline constexpr int kRoiStageTimeCount = 7;
inline constexpr std::uint16_t kRoiStreamPort = 27185;
// Asks the capture service for the video, and again to resynchronise after a rejected packet.
inline constexpr char kVideoRequestLine[] = "ZDVIDEO\n";
inline constexpr std::size_t kVideoRequestLineSize = sizeof kVideoRequestLine - 1;

// Mode shown in the statistics: which kind of record the last decoded packet produced.
inline constexpr int kRoiModeGpu = 1;
inline constexpr int kRoiModeHardFail = 2;
inline constexpr int kRoiModeOther = 4;

// Lines for the debugger output, and where they go (OutputDebugString in the program).
using DebugLineSink = std::function<void(const std::string&)>;

inline constexpr char kRoiDebugConnected[] =
    "[center-roi-video] connected; 120fps latest-only H.264 display, dump disabled\n";
inline constexpr char kRoiDebugBadMagicVersion[] = "[center-roi-video] invalid packet magic/version\n";
inline constexpr char kRoiDebugBadPayloadCodec[] = "[center-roi-video] invalid packet payload/codec\n";
inline constexpr char kRoiDebugDisconnected[] = "[center-roi-video] disconnected\n";
inline constexpr char kRoiDebugHardFailPrefix[] = "[center-roi-video] FFmpeg D3D11VA HARD FAIL: ";

inline constexpr char16_t kRoiStatusHardFailPrefix[] = u"Hybrid JPEG + ROI: FFmpeg D3D11VA HARD FAIL: ";
inline constexpr char16_t kRoiStatusGpu[] = u"Hybrid JPEG background + H.264 center ROI GPU";
inline constexpr char16_t kRoiStatusOther[] = u"Hybrid JPEG background + H.264 center ROI CPU/diagnostic";

struct RoiPacketHeader {
    std::uint32_t magic = 0;
    std::uint32_t version = 0;
    std::int32_t flags = 0;
    std::int32_t fullWidth = 0;
    std::int32_t fullHeight = 0;
    std::int32_t roiX = 0;
    std::int32_t roiY = 0;
    std::int32_t roiWidth = 0;
    std::int32_t roiHeight = 0;
    std::int32_t codecWidth = 0;
    std::int32_t codecHeight = 0;
    std::uint32_t payloadLength = 0;
    std::int64_t timestamp = 0;                                // microseconds on the sender's clock
    std::array<std::int64_t, kRoiStageTimeCount> stageTime{};  // nanoseconds, version 2 only

    bool key_frame() const { return (flags & kRoiFlagKeyFrame) != 0; }
};

enum class RoiPacketCheck { Ok, BadMagicOrVersion, BadPayloadOrCodec };

// The first 56 bytes; the stage times stay 0.
RoiPacketHeader parse_roi_packet_header(const std::uint8_t* bytes);
// The 56 bytes a version-2 header appends.
void parse_roi_stage_times(const std::uint8_t* bytes, RoiPacketHeader& header);

// Checked before the stage block is read: magic and version (1 or 2).
RoiPacketCheck check_roi_magic_version(const RoiPacketHeader& header);
// Checked once the header is complete: payload 1..4 MiB and a coded size of 1 x 1 to 8192 x 8192.
RoiPacketCheck check_roi_payload_codec(const RoiPacketHeader& header);

// Latest-only display: a non-key packet is skipped when a whole version-1 header of the next one
// is already waiting, unless must-sync asks for every packet.
bool roi_should_skip(const RoiPacketHeader& header, bool mustSync, std::int64_t pendingBytes);

// Sender stage durations of one packet in milliseconds.
struct RoiStageDurations {
    double pre = 0, upload = 0, swap = 0, pipe = 0, writeA = 0, writeB = 0, total = 0;
};
// True (and the durations) for a version-2 non-key packet with stageTime0 > 0 and time stamps that
// never decrease.
bool roi_stage_sample(const RoiPacketHeader& header, RoiStageDurations& out);

// timestamp x 1000 in nanoseconds; 0 for a timestamp of 0 or less; saturated for wire values
// that do not fit.
std::int64_t roi_capture_time_ns(std::int64_t timestampMicros);

// The status line that goes with a published record; hasGpuPicture says whether its GPU
// resource carries a view.
std::u16string roi_status_text(const FrameRecord& record, bool hasGpuPicture);

// One second of packets; the receiver thread alone uses it.
class RoiStatsWindow {
public:
    void reset(std::int64_t nowNs);
    void add_packet(std::uint32_t payloadBytes) {
        ++packets_;
        bytes_ += payloadBytes;
    }
    void add_drop() { ++drops_; }
    void add_sample(const RoiStageDurations& d);
    void add_published(int records) { published_ += records; }
    // A non-key packet that produced records: its decode time and mode.
    void add_decode(double ms, int mode) {
        decodeSum_ += ms;
        ++decodeCount_;
        mode_ = mode;
    }
    void set_last_header(const RoiPacketHeader& header) { last_ = header; }

    // At least one second since the window started.
    bool due(std::int64_t nowNs) const { return nowNs - startNs_ >= 1'000'000'000; }
    // Writes the averages of this window (0 for empty counts), the mode and the last geometry.
    void fill(std::int64_t nowNs, RoiStreamStats& stats) const;
    // The once-a-second debug line for the same figures.
    std::string debug_line(std::int64_t nowNs) const;
    // Counts and sums start again; the mode and the last geometry stay.
    void restart(std::int64_t nowNs);

    int mode() const { return mode_; }

private:
    double seconds(std::int64_t nowNs) const;

    std::int64_t startNs_ = 0;
    int packets_ = 0;
    std::uint64_t bytes_ = 0;
    int drops_ = 0;
    int published_ = 0;
    double decodeSum_ = 0;
    int decodeCount_ = 0;
    RoiStageDurations stageSum_;
    int samples_ = 0;
    int mode_ = 0;
    RoiPacketHeader last_;
};
