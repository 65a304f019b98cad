/*
 * Generates a numbered sample sequence and sends it as length-prefixed chunks, following an
 * AudioSourcePlan. serve_audio_connection builds each chunk from audio_source_frame, waits for its
 * due time if pacing is on, sends it and records what went out; a malformed length and a final
 * hold may follow. It does no socket work or sleeping itself, but goes through the two callbacks.
 * The caller keeps firstFrame between calls to continue the sequence.
 */
#include "tests/tools/phonesim/audio_source.h"

#include <algorithm>

namespace {
constexpr std::uint32_t kBytesPerFrame = 4;
constexpr std::uint32_t kFramesPerSecond = 48000;
// Small enough to sit in any socket buffer: a send of it never blocks on a reader that has
// (rightly) stopped reading.
constexpr std::uint32_t kMaxBadPayload = 1024;

// Most significant byte first: 1920 (0x780) becomes 00 00 07 80.
void put_be32(std::uint32_t v, std::uint8_t* out) {
    out[0] = static_cast<std::uint8_t>(v >> 24);
    out[1] = static_cast<std::uint8_t>(v >> 16);
    out[2] = static_cast<std::uint8_t>(v >> 8);
    out[3] = static_cast<std::uint8_t>(v);
}
}  // namespace

// Samples are written low byte first, unlike the length. Index 65537 gives left 1 and right
// 0x4001, so the bytes are 01 00 01 40.
void audio_source_frame(std::uint64_t index, std::uint8_t out[4]) {
    const std::uint16_t left = static_cast<std::uint16_t>(index & 0xFFFF);
    const std::uint16_t right = static_cast<std::uint16_t>(0x4000 | ((index >> 16) & 0x3FFF));
    out[0] = static_cast<std::uint8_t>(left);
    out[1] = static_cast<std::uint8_t>(left >> 8);
    out[2] = static_cast<std::uint8_t>(right);
    out[3] = static_cast<std::uint8_t>(right >> 8);
}

AudioSourceResult serve_audio_connection(const AudioSourcePlan& plan,
                                         const std::function<bool(const void*, std::size_t)>& send,
                                         const std::function<void(std::chrono::steady_clock::time_point)>& sleepUntil,
                                         std::uint64_t& firstFrame) {
    AudioSourceResult result;
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t framesSent = 0;
    std::vector<std::uint8_t> message;
    for (std::uint64_t chunk = 0; chunk < plan.totalChunks; ++chunk) {
        // With 0 no good chunk is sent. A value above totalChunks is never reached, and the check
        // after the loop then skips the bad length too.
        if (plan.badLengthAfterChunks >= 0 && chunk == static_cast<std::uint64_t>(plan.badLengthAfterChunks)) break;
        const std::uint32_t bytes = plan.chunkBytes.empty() ? 1920 : plan.chunkBytes[chunk % plan.chunkBytes.size()];
        message.assign(4 + static_cast<std::size_t>(bytes), 0);
        put_be32(bytes, message.data());
        // A size that is not whole frames is sent as asked: the tail frame is cut short.
        for (std::uint32_t at = 0; at < bytes; at += kBytesPerFrame) {
            std::uint8_t frame[4];
            audio_source_frame(firstFrame + framesSent + at / kBytesPerFrame, frame);
            std::copy_n(frame, std::min<std::uint32_t>(4, bytes - at), message.begin() + 4 + at);
        }
        if (plan.realTime) {
            // Due times come from the total frames sent, so rounding and late wake-ups don't add
            // up. The first chunk is due at once; after 480 frames the next is due at 10000 us.
            sleepUntil(start + std::chrono::microseconds(framesSent * 1000000 / kFramesPerSecond));
        }
        if (!send(message.data(), message.size())) {
            // The failed chunk is not counted, so the next connection starts again with its first
            // frame.
            firstFrame += framesSent;
            return result;
        }
        result.pcmSent.insert(result.pcmSent.end(), message.begin() + 4, message.end());
        // A cut tail frame is not counted: 6 bytes advance by 1, and the next chunk begins with
        // that frame in full.
        framesSent += bytes / kBytesPerFrame;
        ++result.chunksSent;
    }
    firstFrame += framesSent;
    if (plan.badLengthAfterChunks >= 0 && result.chunksSent == static_cast<std::uint64_t>(plan.badLengthAfterChunks)) {
        std::uint8_t header[4];
        put_be32(plan.badLength, header);
        if (!send(header, sizeof header)) return result;
        // Payload bytes after the bad length, so a reader that accepted it would play garbage.
        std::vector<std::uint8_t> filler(std::min(plan.badLength, kMaxBadPayload), 0x7F);
        // A bad length of 0 has no filler. Filler enters neither pcmSent nor the frame count.
        if (!filler.empty() && !send(filler.data(), filler.size())) return result;
    }
    if (plan.holdAfterLast.count() > 0) sleepUntil(std::chrono::steady_clock::now() + plan.holdAfterLast);
    result.completed = true;
    return result;
}
