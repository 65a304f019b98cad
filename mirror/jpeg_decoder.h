#pragma once
// One JPEG decoder, decoding to 4-byte blue-green-red-x pixels with fast DCT and fast upsampling,
// refusing a JPEG of more scans than its frame's budget has left, and ending a decode early when
// the one who waits for it is gone. Not shared between threads.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "mirror/scan_budget.h"

enum class JpegDecodeOutcome {
    Decoded,
    Refused,    // not decoded: another size than asked, or scans beyond the budget
    Failed,     // the library could not read it, or warned about it
    Cancelled,  // a cancel flag was raised while it decoded
};

// Decodes in the whole process so far, for tests and figures: under way now, and ended by a cancel.
struct JpegDecodeCounts {
    std::uint64_t running = 0;
    std::uint64_t cancelled = 0;
};
JpegDecodeCounts jpeg_decode_counts();

class JpegDecoder {
public:
    JpegDecoder();
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    bool ok() const { return handle_ != nullptr && library_ != nullptr; }

    // Decodes a JPEG of exactly width x height pixels into destination with the given row pitch in
    // bytes. A JPEG of another size is refused before decoding: the library would scale it to fit
    // or fill only part of the rectangle, leaving the rest as the reused buffer held it. So is one
    // whose scans times its pixels exceed what the budget has left (a whole frame's own budget when
    // none is given; the parts of a split frame share their frame's), which is then left as it was;
    // the library gives up on one at its own limit of 500 scans: no encoder writes such a JPEG, and
    // its scans would hold the decoder for seconds or minutes. A JPEG the library warns about fails,
    // given up at its first warning. While cancel or alsoCancel (the decoder's owner's end, and the
    // end of the one picture's use) reads true the decode ends within a row of blocks
    // (of one scan); the destination then holds part of the picture. After any outcome the next
    // call works as on a fresh decoder.
    JpegDecodeOutcome decode(const std::uint8_t* jpeg, std::size_t size, std::uint8_t* destination, int width,
                             int pitch, int height, ScanBudget* budget = nullptr,
                             const std::atomic<bool>* cancel = nullptr, const std::atomic<bool>* alsoCancel = nullptr);
    // True when decode() decoded the picture.
    bool decode_bgrx(const std::uint8_t* jpeg, std::size_t size, std::uint8_t* destination, int width, int pitch,
                     int height, ScanBudget* budget = nullptr, const std::atomic<bool>* cancel = nullptr,
                     const std::atomic<bool>* alsoCancel = nullptr) {
        return decode(jpeg, size, destination, width, pitch, height, budget, cancel, alsoCancel) ==
               JpegDecodeOutcome::Decoded;
    }

    struct Library;

private:
    // TurboJPEG leaves an instance whose header read failed half way through that header, and
    // every later header read on it fails too: such an instance is replaced, never reused.
    void renew();

    void* handle_ = nullptr;            // TurboJPEG: reads the header, with the library's own checks
    std::unique_ptr<Library> library_;  // libjpeg: decodes, and can be stopped half way
};
