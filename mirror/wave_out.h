#pragma once
// What the audio player asks of the platform's wave output: one fixed format, blocks written in
// order and reported done once played, volume, reset and close. The WinMM edge implements it;
// tests use a fake that plays blocks when told to.
#include <cstdint>
#include <memory>
#include <vector>

// The phone sends 48 kHz stereo 16-bit little-endian PCM; every open uses exactly this format.
inline constexpr std::uint32_t kAudioSampleRate = 48000;
inline constexpr std::uint16_t kAudioChannels = 2;
inline constexpr std::uint16_t kAudioBitsPerSample = 16;
inline constexpr std::uint16_t kAudioFrameBytes = kAudioChannels * kAudioBitsPerSample / 8;  // block alignment
inline constexpr std::uint32_t kAudioBytesPerSecond = kAudioSampleRate * kAudioFrameBytes;

// One written block. Destroying it unprepares its header (when prepared) and frees its bytes, so
// the output must stay open until every block it handed out is gone, and a written block is
// destroyed only once done (the output may write to it until then).
class WaveOutBlock {
public:
    virtual ~WaveOutBlock() = default;
    // The output has played the block, or handed it back after a reset.
    virtual bool done() const = 0;
};

class WaveOutDevice {
public:
    virtual ~WaveOutDevice() = default;
    // Opens the default output in the fixed format, without a callback; false when there is none.
    virtual bool open() = 0;
    // Left volume in the low 16 bits, right volume in the high 16 bits.
    virtual void set_volume(std::uint32_t leftRight) = 0;
    // Takes the bytes as the block's own copy, prepares and writes it; null when either step fails
    // (the block is then already freed).
    virtual std::unique_ptr<WaveOutBlock> write(std::vector<std::uint8_t> pcm) = 0;
    // Stops playback and hands back every pending block; a block may report done only a moment
    // after the call returns.
    virtual void reset() = 0;
    virtual void close() = 0;
};
