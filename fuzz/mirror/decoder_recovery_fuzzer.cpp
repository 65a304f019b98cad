// Damaged input through the three decoders of the mirror, each as the program holds it for a whole
// stream: the whole-frame JPEG decoder, a split-part worker of the decode pool (straight into its
// frame and through the scaling scratch), and the centre region's H.264 decoder where it decodes
// on the CPU (a GPU side without hardware, as the host has it). After every input, however
// damaged, a known good frame must decode and come out on each of them: a library handle or
// decoder context that a failed call left unusable is caught here, whatever input breaks it. The
// whole-frame decoder decodes through libjpeg's own interface: each of its JPEGs must come out as
// TurboJPEG's tjDecompress2 on a fresh instance makes it, outcome and every pixel alike (a failed
// decode's rows too), and each JPEG a split worker decodes must show as TurboJPEG's picture does,
// scaled to its part.
//
// The input is a list of records: one byte naming the decoder (kind % 4; its top bit marks a
// centre-region packet as a key frame), two bytes of length
// (big-endian; the last record takes what is left), then the bytes. A JPEG record starts with the
// picture's width and height (one byte each, 1..256) and the rest is the JPEG; a centre-region
// record is one H.264 access unit at the good frame's codec size.
#include <turbojpeg.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "mirror/center_roi_decoder.h"
#include "mirror/jpeg_decoder.h"
#include "mirror/jpeg_scan_count.h"
#include "mirror/scan_budget.h"
#include "mirror/split_decode_pool.h"
#include "tests/mirror/center_roi_fakes.h"
#include "tests/mirror/one_part_frame.h"
#include "tests/tools/phonesim/h264_source.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

constexpr int kGoodWidth = 48;
constexpr int kGoodHeight = 32;
constexpr int kRoiWidth = 64;
constexpr int kRoiHeight = 48;

enum Kind { kWholeFrame = 0, kSplitPart = 1, kScaledSplitPart = 2, kCentreRegion = 3 };

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "decoder_recovery_fuzzer: %s\n", what);
    std::abort();
}

struct GoodFrames {
    std::vector<std::uint8_t> jpeg;    // kGoodWidth x kGoodHeight
    std::vector<std::uint8_t> pixels;  // what a fresh TurboJPEG instance makes of it
    std::vector<std::uint8_t> keyFrame;

    GoodFrames() {
        std::vector<std::uint8_t> bgrx(static_cast<std::size_t>(kGoodWidth) * kGoodHeight * 4);
        for (std::size_t i = 0; i < bgrx.size(); ++i) bgrx[i] = static_cast<std::uint8_t>(i * 7 + (i >> 7) * 31);
        tjhandle compressor = tjInitCompress();
        unsigned char* out = nullptr;
        unsigned long size = 0;
        if (!compressor || tjCompress2(compressor, bgrx.data(), kGoodWidth, kGoodWidth * 4, kGoodHeight, TJPF_BGRX,
                                       &out, &size, TJSAMP_420, 85, 0) != 0)
            broken("cannot encode the good JPEG");
        jpeg.assign(out, out + size);
        tjFree(out);
        tjDestroy(compressor);
        pixels.resize(bgrx.size());
        tjhandle decompressor = tjInitDecompress();
        if (!decompressor || tjDecompress2(decompressor, jpeg.data(), size, pixels.data(), kGoodWidth, kGoodWidth * 4,
                                           kGoodHeight, TJPF_BGRX, TJFLAG_FASTUPSAMPLE | TJFLAG_FASTDCT) != 0)
            broken("cannot decode the good JPEG");
        tjDestroy(decompressor);
        phonesim::H264Source source;
        phonesim::AccessUnit unit;
        if (!source.open(kRoiWidth, kRoiHeight, 30) || !source.next(unit) || !unit.keyFrame)
            broken("no H.264 key frame from the machine's encoder");
        keyFrame = unit.bytes;
        av_log_set_level(AV_LOG_QUIET);  // the decoder's complaints about the damage are expected
    }
};

const GoodFrames& good() {
    static const GoodFrames frames;
    return frames;
}

// The pool with one worker, so the good part after the damage meets the same decoder.
class SplitWorker {
public:
    // Decodes one part into a frame of its own, wider and taller than the part, the part away
    // from its corner (the rows the worker writes are the frame's); the frame's pixels when the
    // part decoded.
    std::shared_ptr<PixelBuffer> decode(const std::uint8_t* jpeg, std::size_t size, int width, int height,
                                        int encodedWidth, int encodedHeight) {
        return decode_one_part(pool_, jpeg, size,
                               OnePartFrame{width + 5, height + 3, 5, 3, width, height, encodedWidth, encodedHeight});
    }

private:
    SplitDecodePool pool_{1};
};

// The decode as TurboJPEG made it with the decoder's flags and a whole frame's scan budget.
bool turbojpeg_decode(const std::uint8_t* jpeg, std::size_t size, std::uint8_t* out, int width, int height) {
    tjhandle tj = tjInitDecompress();
    if (!tj) broken("no TurboJPEG instance");
    int w = 0;
    int h = 0;
    int subsampling = 0;
    int colorspace = 0;
    bool ok = size > 0 &&
              tjDecompressHeader3(tj, jpeg, static_cast<unsigned long>(size), &w, &h, &subsampling, &colorspace) == 0 &&
              w == width && h == height &&
              count_jpeg_scans(jpeg, size) <=
                  kFrameScanPixels / (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height));
    ok = ok && tjDecompress2(tj, jpeg, static_cast<unsigned long>(size), out, width, width * 4, height, TJPF_BGRX,
                             TJFLAG_FASTUPSAMPLE | TJFLAG_FASTDCT | TJFLAG_LIMITSCANS | TJFLAG_STOPONWARNING) == 0;
    tjDestroy(tj);
    return ok;
}

void check_jpeg(bool ok, const std::uint8_t* pixels, std::size_t pitch, const char* what) {
    if (!ok) broken(what);
    const std::vector<std::uint8_t>& expected = good().pixels;
    for (int y = 0; y < kGoodHeight; ++y)
        if (std::memcmp(pixels + static_cast<std::size_t>(y) * pitch,
                        &expected[static_cast<std::size_t>(y) * kGoodWidth * 4],
                        static_cast<std::size_t>(kGoodWidth) * 4) != 0)
            broken(what);
}

// The part's rectangle of the split worker's frame (SplitWorker's layout) against TurboJPEG's
// picture, scaled as the worker scales it.
void check_part(const PixelBuffer& frame, const std::vector<std::uint8_t>& picture, int width, int height, int scale) {
    const int shownWidth = scale * width;
    const int shownHeight = scale * height;
    const std::size_t shownPitch = static_cast<std::size_t>(shownWidth) * 4;
    std::vector<std::uint8_t> shown(shownPitch * static_cast<std::size_t>(shownHeight));
    scale_nearest_bgrx(picture.data(), width, height, shown.data(), static_cast<int>(shownPitch), shownWidth,
                       shownHeight);
    const std::size_t stride = static_cast<std::size_t>(shownWidth + 5) * 4;
    for (int y = 0; y < shownHeight; ++y)
        if (std::memcmp(frame.data() + static_cast<std::size_t>(y + 3) * stride + 5 * 4,
                        &shown[static_cast<std::size_t>(y) * shownPitch], shownPitch) != 0)
            broken("the split worker's pixels differ from TurboJPEG's");
}

// The good key frame must come out as a decoded picture (a software picture here: the GPU side has
// no hardware) at once, as the low-delay stream gives every picture.
void check_key_frame(CenterRoiDecoder& decoder) {
    const std::vector<std::uint8_t>& key = good().keyFrame;
    std::vector<FrameRecord> records;
    if (!decoder.ensure_decoder(kRoiWidth, kRoiHeight)) broken("the centre-region decoder was not rebuilt");
    if (!decoder.decode_packet(key.data(), key.size(), 1, true, records)) broken("the good key frame was rejected");
    for (const FrameRecord& r : records)
        if (r.failureText.rfind(u"software output fmt ", 0) == 0) return;
    broken("the good key frame gave no picture");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const GoodFrames& frames = good();
    // Kept from input to input, as the program keeps them for a stream; each input starts on
    // decoders that have just decoded the good frames.
    static JpegDecoder whole;
    static SplitWorker split;
    static FakeBackendScript script;
    static CenterRoiDecoder centre(std::make_unique<FakeGpuBackend>(script), DebugLineSink{}, TinyTextDrawer{});
    std::vector<std::uint8_t> out;

    std::size_t pos = 0;
    while (size - pos >= 3) {
        const int kind = data[pos] % 4;
        const bool keyFrame = (data[pos] & 0x80) != 0;  // what the centre-region packet claims
        std::size_t length = static_cast<std::size_t>(data[pos + 1]) << 8 | data[pos + 2];
        pos += 3;
        if (length > size - pos) length = size - pos;
        const std::uint8_t* bytes = data + pos;
        pos += length;
        if (kind == kCentreRegion) {
            std::vector<FrameRecord> records;
            // As the receiver does: a packet the decoder rejected is followed by a flush.
            if (centre.ensure_decoder(kRoiWidth, kRoiHeight) &&
                !centre.decode_packet(bytes, length, 0, keyFrame, records))
                centre.flush();
            continue;
        }
        if (length < 3) continue;
        const int w = bytes[0] + 1;
        const int h = bytes[1] + 1;
        const std::uint8_t* jpeg = bytes + 2;
        const std::size_t jpegSize = length - 2;
        if (kind == kWholeFrame) {
            out.assign(static_cast<std::size_t>(w) * h * 4, 0x5A);
            std::vector<std::uint8_t> expected = out;
            const bool want = turbojpeg_decode(jpeg, jpegSize, expected.data(), w, h);
            if (whole.decode_bgrx(jpeg, jpegSize, out.data(), w, w * 4, h) != want)
                broken(want ? "TurboJPEG decoded a JPEG the whole-frame decoder did not"
                            : "the whole-frame decoder decoded a JPEG TurboJPEG did not");
            if (out != expected) broken("the whole-frame decoder's pixels differ from TurboJPEG's");
        } else {
            // A scaled part is encoded at w x h and shown twice as large: the worker's scratch
            // buffer and scaling.
            const int scale = kind == kSplitPart ? 1 : 2;
            std::vector<std::uint8_t> expected(static_cast<std::size_t>(w) * h * 4, 0);
            const bool want = turbojpeg_decode(jpeg, jpegSize, expected.data(), w, h);
            const std::shared_ptr<PixelBuffer> got = split.decode(jpeg, jpegSize, scale * w, scale * h, w, h);
            if ((got != nullptr) != want)
                broken(want ? "TurboJPEG decoded a JPEG the split worker did not"
                            : "the split worker decoded a JPEG TurboJPEG did not");
            if (got) check_part(*got, expected, w, h, scale);
        }
    }

    out.assign(frames.pixels.size(), 0);
    check_jpeg(whole.decode_bgrx(frames.jpeg.data(), frames.jpeg.size(), out.data(), kGoodWidth, kGoodWidth * 4,
                                 kGoodHeight),
               out.data(), static_cast<std::size_t>(kGoodWidth) * 4,
               "the good frame failed on the whole-frame decoder");
    const std::shared_ptr<PixelBuffer> part =
        split.decode(frames.jpeg.data(), frames.jpeg.size(), kGoodWidth, kGoodHeight, kGoodWidth, kGoodHeight);
    const std::size_t stride = static_cast<std::size_t>(kGoodWidth + 5) * 4;
    check_jpeg(part != nullptr, part ? part->data() + 3 * stride + 5 * 4 : nullptr, stride,
               "the good part failed on the split worker");
    check_key_frame(centre);
    return 0;
}
