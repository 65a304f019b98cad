#pragma once
// One TurboJPEG decompression instance, decoding to 4-byte blue-green-red-x pixels with fast DCT
// and fast upsampling. Not shared between threads.
#include <cstddef>
#include <cstdint>

class JpegDecoder {
public:
    JpegDecoder();
    ~JpegDecoder();
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    bool ok() const { return handle_ != nullptr; }

    // Decodes into width x height pixels at destination with the given row pitch in bytes. The
    // library never writes more than that rectangle. True on success.
    bool decode_bgrx(const std::uint8_t* jpeg, std::size_t size, std::uint8_t* destination, int width, int pitch,
                     int height);

private:
    void* handle_ = nullptr;
};
