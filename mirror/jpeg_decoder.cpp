#include "mirror/jpeg_decoder.h"

#include <turbojpeg.h>

#include <climits>

JpegDecoder::JpegDecoder() : handle_(tjInitDecompress()) {}

JpegDecoder::~JpegDecoder() {
    if (handle_) tjDestroy(static_cast<tjhandle>(handle_));
}

void JpegDecoder::renew() {
    if (handle_) tjDestroy(static_cast<tjhandle>(handle_));
    handle_ = tjInitDecompress();
}

bool JpegDecoder::decode_bgrx(const std::uint8_t* jpeg, std::size_t size, std::uint8_t* destination, int width,
                              int pitch, int height) {
    if (!handle_) renew();  // a renewal that failed is tried again here
    if (!handle_ || !jpeg || !destination || size == 0 || size > ULONG_MAX || width <= 0 || height <= 0 ||
        pitch < width * 4)
        return false;
    const auto handle = static_cast<tjhandle>(handle_);
    int jpegWidth = 0;
    int jpegHeight = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(handle, jpeg, static_cast<unsigned long>(size), &jpegWidth, &jpegHeight, &subsampling,
                            &colorspace) != 0) {
        renew();
        return false;
    }
    if (jpegWidth != width || jpegHeight != height) return false;
    if (tjDecompress2(handle, jpeg, static_cast<unsigned long>(size), destination, width, pitch, height, TJPF_BGRX,
                      TJFLAG_FASTUPSAMPLE | TJFLAG_FASTDCT) != 0) {
        // The library cleans up after a failed decode itself; a fresh instance costs little next
        // to a picture and leaves nothing of a damaged frame for the next one.
        renew();
        return false;
    }
    return true;
}
