#include "mirror/jpeg_decoder.h"

#include <turbojpeg.h>

#include <climits>

JpegDecoder::JpegDecoder() : handle_(tjInitDecompress()) {}

JpegDecoder::~JpegDecoder() {
    if (handle_) tjDestroy(static_cast<tjhandle>(handle_));
}

bool JpegDecoder::decode_bgrx(const std::uint8_t* jpeg, std::size_t size, std::uint8_t* destination, int width,
                              int pitch, int height) {
    if (!handle_ || !jpeg || !destination || size == 0 || size > ULONG_MAX || width <= 0 || height <= 0 ||
        pitch < width * 4)
        return false;
    return tjDecompress2(static_cast<tjhandle>(handle_), jpeg, static_cast<unsigned long>(size), destination, width,
                         pitch, height, TJPF_BGRX, TJFLAG_FASTUPSAMPLE | TJFLAG_FASTDCT) == 0;
}
