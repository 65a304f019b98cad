/*
 * Turns the stream's big-endian header bytes into a RoiPacketHeader, judges that header and
 * gathers figures over a window of packets. The free functions keep no state; RoiStatsWindow alone
 * carries any from packet to packet. A version-2 header needs its stage block parsed into the same
 * struct before roi_stage_sample can accept it. The window is fed packet by packet, read through
 * fill or debug_line, and then emptied by restart.
 */
#include "mirror/center_roi_stream.h"

#include <cstdio>
#include <limits>

#include "mirror/screen_stream.h"

namespace {

// Keeps the bit pattern, so FF FF FF FF reads as -1 and a coded size with its top bit set fails
// the lower bound in check_roi_payload_codec.
std::int32_t read_i32(const std::uint8_t* bytes) { return static_cast<std::int32_t>(read_be32(bytes)); }

double per_count(double sum, int count) { return count > 0 ? sum / count : 0.0; }

}  // namespace

// Reads exactly 56 bytes, the last eight from offset 48, and judges none of them: the caller
// supplies them all and runs the checks afterwards.
RoiPacketHeader parse_roi_packet_header(const std::uint8_t* bytes) {
    RoiPacketHeader h;
    h.magic = read_be32(bytes);
    h.version = read_be32(bytes + 4);
    h.flags = read_i32(bytes + 8);
    h.fullWidth = read_i32(bytes + 12);
    h.fullHeight = read_i32(bytes + 16);
    h.roiX = read_i32(bytes + 20);
    h.roiY = read_i32(bytes + 24);
    h.roiWidth = read_i32(bytes + 28);
    h.roiHeight = read_i32(bytes + 32);
    h.codecWidth = read_i32(bytes + 36);
    h.codecHeight = read_i32(bytes + 40);
    h.payloadLength = read_be32(bytes + 44);
    h.timestamp = read_be64(bytes + 48);
    return h;
}

void parse_roi_stage_times(const std::uint8_t* bytes, RoiPacketHeader& header) {
    for (int i = 0; i < kRoiStageTimeCount; ++i)
        header.stageTime[static_cast<std::size_t>(i)] = read_be64(bytes + 8 * i);
}

RoiPacketCheck check_roi_magic_version(const RoiPacketHeader& header) {
    if (header.magic != kRoiPacketMagic || (header.version != 1 && header.version != 2))
        return RoiPacketCheck::BadMagicOrVersion;
    return RoiPacketCheck::Ok;
}

RoiPacketCheck check_roi_payload_codec(const RoiPacketHeader& header) {
    if (header.payloadLength < 1 || header.payloadLength > kRoiMaxPayloadBytes || header.codecWidth < 1 ||
        header.codecHeight < 1 || header.codecWidth > kRoiMaxCodecSide || header.codecHeight > kRoiMaxCodecSide)
        return RoiPacketCheck::BadPayloadOrCodec;
    return RoiPacketCheck::Ok;
}

// With 55 bytes waiting a non-key packet is kept, with 56 it is skipped. A key frame stays
// whatever is waiting, because later pictures are decoded from it.
bool roi_should_skip(const RoiPacketHeader& header, bool mustSync, std::int64_t pendingBytes) {
    if (header.key_frame() || mustSync) return false;
    return pendingBytes >= static_cast<std::int64_t>(kRoiHeaderSize);
}

bool roi_stage_sample(const RoiPacketHeader& header, RoiStageDurations& out) {
    if (header.version != 2 || header.key_frame()) return false;
    const auto& t = header.stageTime;
    // Stamps still at their default 0, as when the stage block was not parsed, give no sample.
    if (t[0] <= 0) return false;
    for (std::size_t i = 1; i < t.size(); ++i)
        if (t[i] < t[i - 1]) return false;
    // Non-decreasing and starting above 0: every difference fits without overflow.
    const auto ms = [&](std::size_t later, std::size_t earlier) {
        return static_cast<double>(t[later] - t[earlier]) / 1'000'000.0;
    };
    out.pre = ms(1, 0);
    out.upload = ms(2, 1);
    out.swap = ms(3, 2);
    out.pipe = ms(4, 3);
    out.writeA = ms(5, 4);
    out.writeB = ms(6, 5);
    // Spans the first stamp to the last, so it equals the six stages together, apart from
    // rounding.
    out.total = ms(6, 0);
    return true;
}

std::int64_t roi_capture_time_ns(std::int64_t timestampMicros) {
    if (timestampMicros <= 0) return 0;
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // Compares against the divided limit because the product itself could overflow, which is
    // undefined for signed integers; 9,223,372,036,854,775 is the largest value still multiplied.
    if (timestampMicros > kMax / 1000) return kMax;
    return timestampMicros * 1000;
}

std::u16string roi_status_text(const FrameRecord& record, bool hasGpuPicture) {
    // Failure is tested first, so a failed record shows its diagnostic even when hasGpuPicture is
    // true.
    if (record.failed) return kRoiStatusHardFailPrefix + record.failureText;
    return hasGpuPicture ? kRoiStatusGpu : kRoiStatusOther;
}

void RoiStatsWindow::reset(std::int64_t nowNs) {
    *this = RoiStatsWindow{};
    // Set after the wipe, which leaves 0 here and would make due measure from the clock's origin.
    startNs_ = nowNs;
}

void RoiStatsWindow::add_sample(const RoiStageDurations& d) {
    stageSum_.pre += d.pre;
    stageSum_.upload += d.upload;
    stageSum_.swap += d.swap;
    stageSum_.pipe += d.pipe;
    stageSum_.writeA += d.writeA;
    stageSum_.writeB += d.writeB;
    stageSum_.total += d.total;
    ++samples_;
}

double RoiStatsWindow::seconds(std::int64_t nowNs) const {
    const double s = static_cast<double>(nowNs - startNs_) / 1e9;
    // A window with no time elapsed, or a negative one, counts as one second, so the rates never
    // divide by zero.
    return s > 0 ? s : 1.0;
}

// Rates divide by elapsed time, averages by their own counts. Over 1.25 s, 150 published records
// give 120 per second and 2,500,000 bytes give 16 Mbps; decode time is averaged over add_decode
// calls and stage times over samples.
void RoiStatsWindow::fill(std::int64_t nowNs, RoiStreamStats& stats) const {
    const double e = seconds(nowNs);
    stats.decodedFps = published_ / e;
    stats.bitrateMbps = static_cast<double>(bytes_) * 8.0 / 1'000'000.0 / e;
    stats.averagePacketKb = per_count(static_cast<double>(bytes_) / 1024.0, packets_);
    stats.droppedPerSecond = drops_ / e;
    stats.decodeMs = per_count(decodeSum_, decodeCount_);
    stats.preMs = per_count(stageSum_.pre, samples_);
    stats.uploadMs = per_count(stageSum_.upload, samples_);
    stats.swapMs = per_count(stageSum_.swap, samples_);
    stats.pipeMs = per_count(stageSum_.pipe, samples_);
    stats.writeAMs = per_count(stageSum_.writeA, samples_);
    stats.writeBMs = per_count(stageSum_.writeB, samples_);
    stats.totalMs = per_count(stageSum_.total, samples_);
    stats.samples = samples_;
    stats.mode = mode_;
    stats.fullWidth = last_.fullWidth;
    stats.fullHeight = last_.fullHeight;
    stats.roiX = last_.roiX;
    stats.roiY = last_.roiY;
    stats.roiWidth = last_.roiWidth;
    stats.roiHeight = last_.roiHeight;
    stats.codecWidth = last_.codecWidth;
    stats.codecHeight = last_.codecHeight;
}

std::string RoiStatsWindow::debug_line(std::int64_t nowNs) const {
    RoiStreamStats s;
    fill(nowNs, s);
    char line[512];
    // snprintf cuts an overlong line to the buffer and still terminates it. The two write stages
    // appear as one sum.
    std::snprintf(line, sizeof line,
                  "[center-roi-video] packets=%.1f decoded=%.1f drop=%.1f mbps=%.2f avgKB=%.1f decodeMs=%.3f h264Ms "
                  "pre=%.2f upload=%.2f swap=%.2f pipe=%.2f write=%.2f total=%.2f samples=%d mode=%d full=%dx%d "
                  "roi=%d,%d %dx%d codec=%dx%d flags=%d\n",
                  packets_ / seconds(nowNs), s.decodedFps, s.droppedPerSecond, s.bitrateMbps, s.averagePacketKb,
                  s.decodeMs, s.preMs, s.uploadMs, s.swapMs, s.pipeMs, s.writeAMs + s.writeBMs, s.totalMs, s.samples,
                  s.mode, s.fullWidth, s.fullHeight, s.roiX, s.roiY, s.roiWidth, s.roiHeight, s.codecWidth,
                  s.codecHeight, last_.flags);
    return line;
}

void RoiStatsWindow::restart(std::int64_t nowNs) {
    // Saved first because reset replaces the whole object, these two included.
    const int mode = mode_;
    const RoiPacketHeader last = last_;
    reset(nowNs);
    mode_ = mode;
    last_ = last;
}
