// The waveOut edge of the audio player: the wave mapper in the fixed PCM format, no callback;
// blocks are polled for WHDR_DONE by the player.
#include <windows.h>
#include <mmsystem.h>

#include "mirror/audio_player_winmm.h"

namespace {

// The driver plays straight from pcm_ and writes its flags into header_ until the block is done,
// so the object must keep one address and outlive its playback. Copying is off for that reason.
class WinmmBlock : public WaveOutBlock {
public:
    WinmmBlock(HWAVEOUT device, std::vector<std::uint8_t> pcm) : device_(device), pcm_(std::move(pcm)) {
        header_.lpData = reinterpret_cast<LPSTR>(pcm_.data());
        header_.dwBufferLength = static_cast<DWORD>(pcm_.size());
    }
    ~WinmmBlock() override {
        // Needs the device still open and the block out of the driver's queue: destroy a block
        // once it is done or after a reset, and before close.
        if (prepared_) waveOutUnprepareHeader(device_, &header_, sizeof header_);
    }
    WinmmBlock(const WinmmBlock&) = delete;
    WinmmBlock& operator=(const WinmmBlock&) = delete;

    bool prepare() {
        prepared_ = waveOutPrepareHeader(device_, &header_, sizeof header_) == MMSYSERR_NOERROR;
        return prepared_;
    }
    bool write() { return waveOutWrite(device_, &header_, sizeof header_) == MMSYSERR_NOERROR; }

    bool done() const override {
        // The driver sets the flag from its own thread.
        return (*static_cast<const volatile DWORD*>(&header_.dwFlags) & WHDR_DONE) != 0;
    }

private:
    HWAVEOUT device_;
    std::vector<std::uint8_t> pcm_;
    WAVEHDR header_{};
    bool prepared_ = false;
};

class WinmmWaveOut : public WaveOutDevice {
public:
    ~WinmmWaveOut() override { close(); }

    bool open() override {
        WAVEFORMATEX format{};
        format.wFormatTag = WAVE_FORMAT_PCM;
        format.nChannels = kAudioChannels;
        format.nSamplesPerSec = kAudioSampleRate;
        // PCM needs these fields to agree: two 16-bit channels make a 4-byte frame, and 48000
        // frames a second make 192000 bytes.
        format.nAvgBytesPerSec = kAudioBytesPerSecond;
        format.nBlockAlign = kAudioFrameBytes;
        format.wBitsPerSample = kAudioBitsPerSample;
        format.cbSize = 0;
        HWAVEOUT device = nullptr;
        if (waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return false;
        device_ = device;
        return true;
    }

    // The low 16 bits set the left channel and the high 16 bits the right.
    void set_volume(std::uint32_t leftRight) override {
        if (device_) waveOutSetVolume(device_, leftRight);
    }

    std::unique_ptr<WaveOutBlock> write(std::vector<std::uint8_t> pcm) override {
        if (!device_) return nullptr;
        auto block = std::make_unique<WinmmBlock>(device_, std::move(pcm));
        // A block that was prepared but refused by waveOutWrite is unprepared by its destructor on
        // this return.
        if (!block->prepare() || !block->write()) return nullptr;
        return block;
    }

    // Stops playback and marks the queued blocks done, so they can be unprepared.
    void reset() override {
        if (device_) waveOutReset(device_);
    }

    // waveOutClose fails while blocks are queued, so reset comes first. The cleared handle turns a
    // second close into a no-op.
    void close() override {
        if (!device_) return;
        waveOutClose(device_);
        device_ = nullptr;
    }

private:
    HWAVEOUT device_ = nullptr;
};

}  // namespace

std::unique_ptr<WaveOutDevice> make_winmm_wave_out() { return std::make_unique<WinmmWaveOut>(); }
