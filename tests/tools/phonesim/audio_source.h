#pragma once
// The capture service's audio port, simulated: a known sample sequence in chunks of the sizes a
// test chooses, each after a big-endian 32-bit length, paced at 48 kHz or as fast as the socket
// takes it, with a malformed length on request. Written from the stream format alone, apart from
// the player's code, so a misreading is not mirrored on both sides.
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

// Sample frame i of the sequence: left = the low 16 bits of i, right = 0x4000 | bits 16..29 of i.
// No frame is silence, and a frame tells its own index, so a recording shows any gap.
void audio_source_frame(std::uint64_t index, std::uint8_t out[4]);

struct AudioSourcePlan {
    std::vector<std::uint32_t> chunkBytes{1920};  // sizes used in turn (1920 = 10 ms)
    std::uint64_t totalChunks = 100;
    bool realTime = true;                        // pace the chunks at the rate they play
    std::int64_t badLengthAfterChunks = -1;      // send badLength after this many chunks (-1: never)
    std::uint32_t badLength = 6;                 // sent as it is, followed by that many bytes (at most 1 KiB)
    std::chrono::milliseconds holdAfterLast{0};  // keep the connection open after the last chunk
};

struct AudioSourceResult {
    bool completed = false;  // every chunk (and the bad length) went out
    std::uint64_t chunksSent = 0;
    std::vector<std::uint8_t> pcmSent;  // PCM bytes of the good chunks, in order
};

// Serves one connection through send (true when all bytes went out); sleep waits for the pacing.
// Frames continue from firstFrame, which comes back advanced past the frames sent.
AudioSourceResult serve_audio_connection(const AudioSourcePlan& plan,
                                         const std::function<bool(const void*, std::size_t)>& send,
                                         const std::function<void(std::chrono::steady_clock::time_point)>& sleepUntil,
                                         std::uint64_t& firstFrame);
