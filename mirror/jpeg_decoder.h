#pragma once
// One TurboJPEG decompression instance, decoding to 4-byte blue-green-red-x pixels with fast DCT
// and fast upsampling, and refusing a JPEG of more scans than its picture may have. Not shared
// between threads.
#include <cstddef>
#include <cstdint>

class JpegDecoder {
public:
    JpegDecoder();
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    bool ok() const { return handle_ != nullptr; }

    // Decodes a JPEG of exactly width x height pixels into destination with the given row pitch in
    // bytes. A JPEG of another size is refused before decoding: the library would scale it to fit
    // or fill only part of the rectangle, leaving the rest as the reused buffer held it. So is one
    // of more scans than the picture's size allows (its scans times its pixels at most 500 scans
    // of 1080 x 2400), and the library gives up on one at its own limit of 500 scans: no encoder
    // writes such a JPEG, and its scans would hold the decoder for seconds or minutes. A JPEG the
    // library warns about fails, given up at its first warning. True on success. After a JPEG the
    // library could not read, the next call works on a fresh instance.
    bool decode_bgrx(const std::uint8_t* jpeg, std::size_t size, std::uint8_t* destination, int width, int pitch,
                     int height);

private:
    // TurboJPEG leaves an instance whose header read failed half way through that header, and
    // every later header read on it fails too: such an instance is replaced, never reused.
    void renew();

    void* handle_ = nullptr;
};
