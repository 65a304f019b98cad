// Any byte stream on the audio port: chunks are read, checked and queued on a wave output that
// plays one block in three; nothing may read past the stream, over-allocate or keep a bad chunk.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "mirror/audio_output_queue.h"
#include "mirror/audio_stream.h"

namespace {

class SometimesPlayingOutput : public WaveOutDevice {
public:
    // A reset hands back every block written before it, played or not.
    struct Block : WaveOutBlock {
        bool finished;
        const unsigned& resets;
        unsigned resetsAtWrite;
        Block(bool f, const unsigned& r) : finished(f), resets(r), resetsAtWrite(r) {}
        bool done() const override { return finished || resets != resetsAtWrite; }
    };
    bool open() override { return true; }
    void set_volume(std::uint32_t) override {}
    std::unique_ptr<WaveOutBlock> write(std::vector<std::uint8_t> pcm) override {
        if (pcm.empty() || pcm.size() % kAudioFrameBytes != 0 ||
            pcm.size() > static_cast<std::size_t>(kMaxAudioChunkBytes)) {
            std::abort();  // a chunk the framing should have refused
        }
        return std::make_unique<Block>(++writes_ % 3 == 0, resets_);
    }
    void reset() override { ++resets_; }
    void close() override {}

private:
    unsigned writes_ = 0;
    unsigned resets_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    const auto recvExact = [&](void* buffer, std::size_t n) {
        if (size - at < n) return false;
        std::memcpy(buffer, data + at, n);
        at += n;
        return true;
    };
    SometimesPlayingOutput output;
    const std::atomic<std::int32_t> volume{static_cast<std::int32_t>(size) - 50};
    AudioOutputQueue queue(output, volume);
    std::vector<std::uint8_t> pcm;
    while (read_audio_chunk(recvExact, pcm) == AudioChunkRead::Chunk) {
        queue.play(pcm);
        if (queue.pending_blocks() > kMaxPendingAudioBlocks + 1) std::abort();
    }
    return 0;
}
