#include "mirror/jpeg_decoder.h"

#include <turbojpeg.h>

#include <climits>

#include "mirror/jpeg_scan_count.h"

namespace {

// Each scan of a progressive JPEG is one more pass over the picture's blocks, so its decode grows
// with its scans times its pixels. libjpeg-turbo's own limit (TJFLAG_LIMITSCANS) is 500 scans
// whatever the size; a picture may have as many scans in all as fit 500 of a 1080 x 2400 phone
// screen: a picture at the frame size limit (64 Mpixel) 19, about twice the 10 of libjpeg's own
// progressive script. So the scans of a frame the stream allows add a fraction of a second to its
// decode, and to a stop behind it, at most.
constexpr std::uint64_t kMaxScanPixels = 500ull * 1080 * 2400;
// A JPEG the library warns about (data cut short, a restart marker missing, scans out of order)
// fails whatever it decodes to, so the library gives it up at its first warning: damaged data can
// otherwise have it work through every block of the picture in each scan, for seconds, first.
constexpr int kDecodeFlags = TJFLAG_FASTUPSAMPLE | TJFLAG_FASTDCT | TJFLAG_LIMITSCANS | TJFLAG_STOPONWARNING;

}  // namespace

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
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (count_jpeg_scans(jpeg, size) > kMaxScanPixels / pixels) return false;
    if (tjDecompress2(handle, jpeg, static_cast<unsigned long>(size), destination, width, pitch, height, TJPF_BGRX,
                      kDecodeFlags) != 0) {
        // The library cleans up after a failed decode itself; a fresh instance costs little next
        // to a picture and leaves nothing of a damaged frame for the next one.
        renew();
        return false;
    }
    return true;
}
