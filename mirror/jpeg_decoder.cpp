#include "mirror/jpeg_decoder.h"

// jpeglib.h expects the C standard types of stdio.h and stddef.h before it.
#include <csetjmp>
#include <cstdio>
#include <new>
#include <vector>

#include <jpeglib.h>
#include <turbojpeg.h>

#include <climits>

#include "mirror/jpeg_scan_count.h"

namespace {

// libjpeg-turbo's own limit on the scans of one JPEG, whatever its size (TurboJPEG's
// TJFLAG_LIMITSCANS): the decode ends once the scan after it begins.
constexpr int kLibraryScanLimit = 500;

std::atomic<std::uint64_t> g_running{0};
std::atomic<std::uint64_t> g_cancelled{0};

}  // namespace

JpegDecodeCounts jpeg_decode_counts() { return {g_running.load(), g_cancelled.load()}; }

// The library's decompression state with the hooks that end a decode: its error exit, a warning
// (the first gives the JPEG up: damaged data could otherwise have it work through every block of
// the picture in each scan, for seconds, first), and its progress monitor, which it calls once per
// row of blocks it reads or puts out and which ends the decode at the scan limit or on a cancel
// flag. Each ends it by a jump back to the decode's start, the library's way to leave; nothing
// between the two needs destroying.
struct JpegDecoder::Library {
    struct Errors {
        jpeg_error_mgr pub;  // first: the library's pointer to it is one to this
        std::jmp_buf jump;
    };
    struct Progress {
        jpeg_progress_mgr pub;  // first, as above
        const std::atomic<bool>* cancel[2] = {nullptr, nullptr};
        bool cancelled = false;
    };
    jpeg_decompress_struct info{};
    Errors errors{};
    Progress progress{};
    std::vector<JSAMPROW> rows;
    bool created = false;

    Library();
    ~Library() {
        if (created) jpeg_destroy_decompress(&info);
    }
    JpegDecodeOutcome run(const std::uint8_t* jpeg, std::size_t size, std::uint8_t* destination, int pitch, int height);
};

namespace {

[[noreturn]] void leave(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegDecoder::Library::Errors*>(info->err)->jump, 1);
}

void on_error(j_common_ptr info) { leave(info); }

void on_message(j_common_ptr info, int level) {
    if (level < 0) leave(info);  // a warning; trace messages are of no interest
}

void on_output(j_common_ptr) {}  // the library would print to the standard error

void on_progress(j_common_ptr info) {
    auto* progress = reinterpret_cast<JpegDecoder::Library::Progress*>(info->progress);
    for (const std::atomic<bool>* cancel : progress->cancel) {
        if (cancel && cancel->load(std::memory_order_relaxed)) {
            progress->cancelled = true;
            leave(info);
        }
    }
    if (info->is_decompressor && reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kLibraryScanLimit)
        leave(info);
}

}  // namespace

JpegDecoder::Library::Library() {
    info.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = on_error;
    errors.pub.emit_message = on_message;
    errors.pub.output_message = on_output;
    progress.pub.progress_monitor = on_progress;
    if (setjmp(errors.jump)) return;  // out of memory: created stays false
    jpeg_create_decompress(&info);
    created = true;
    info.progress = &progress.pub;
}

// The decode as TurboJPEG's tjDecompress2 does it with TJPF_BGRX, TJFLAG_FASTUPSAMPLE and
// TJFLAG_FASTDCT, at the JPEG's own size, into rows of the given pitch.
JpegDecodeOutcome JpegDecoder::Library::run(const std::uint8_t* jpeg, std::size_t size, std::uint8_t* destination,
                                            int pitch, int height) {
    for (int y = 0; y < height; ++y)
        rows[static_cast<std::size_t>(y)] = destination + static_cast<std::size_t>(y) * static_cast<std::size_t>(pitch);
    if (setjmp(errors.jump)) {
        jpeg_abort_decompress(&info);  // ready for the next JPEG
        return progress.cancelled ? JpegDecodeOutcome::Cancelled : JpegDecodeOutcome::Failed;
    }
    // A fresh object for each JPEG: the library keeps the tables a JPEG defines for the next one on
    // the same object, and would decode a JPEG that lacks its own with another's.
    jpeg_destroy_decompress(&info);
    jpeg_create_decompress(&info);
    info.progress = &progress.pub;
    jpeg_mem_src(&info, jpeg, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_EXT_BGRX;
    info.dct_method = JDCT_IFAST;
    info.do_fancy_upsampling = FALSE;
    info.scale_num = 1;
    info.scale_denom = 1;
    jpeg_start_decompress(&info);
    if (static_cast<int>(info.output_height) != height) {
        jpeg_abort_decompress(&info);
        return JpegDecodeOutcome::Failed;
    }
    while (info.output_scanline < info.output_height)
        jpeg_read_scanlines(&info, &rows[info.output_scanline], info.output_height - info.output_scanline);
    jpeg_finish_decompress(&info);
    return JpegDecodeOutcome::Decoded;
}

JpegDecoder::JpegDecoder() : handle_(tjInitDecompress()), library_(std::make_unique<Library>()) {
    if (!library_->created) library_.reset();
}

JpegDecoder::~JpegDecoder() {
    if (handle_) tjDestroy(static_cast<tjhandle>(handle_));
}

void JpegDecoder::renew() {
    if (handle_) tjDestroy(static_cast<tjhandle>(handle_));
    handle_ = tjInitDecompress();
}

JpegDecodeOutcome JpegDecoder::decode(const std::uint8_t* jpeg, std::size_t size, std::uint8_t* destination, int width,
                                      int pitch, int height, ScanBudget* budget, const std::atomic<bool>* cancel,
                                      const std::atomic<bool>* alsoCancel) {
    if (!handle_) renew();  // a renewal that failed is tried again here
    if (!handle_ || !library_ || !jpeg || !destination || size == 0 || size > ULONG_MAX || width <= 0 || height <= 0 ||
        pitch < width * 4)
        return JpegDecodeOutcome::Failed;
    const auto handle = static_cast<tjhandle>(handle_);
    int jpegWidth = 0;
    int jpegHeight = 0;
    int subsampling = 0;
    int colorspace = 0;
    if (tjDecompressHeader3(handle, jpeg, static_cast<unsigned long>(size), &jpegWidth, &jpegHeight, &subsampling,
                            &colorspace) != 0) {
        renew();
        return JpegDecodeOutcome::Failed;
    }
    if (jpegWidth != width || jpegHeight != height) return JpegDecodeOutcome::Refused;
    ScanBudget own;
    ScanBudget& frame = budget ? *budget : own;
    const std::uint64_t pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (!frame.take(count_jpeg_scans(jpeg, size), pixels)) return JpegDecodeOutcome::Refused;
    try {
        library_->rows.resize(static_cast<std::size_t>(height));
    } catch (const std::bad_alloc&) {
        return JpegDecodeOutcome::Failed;
    }
    library_->progress.cancel[0] = cancel;
    library_->progress.cancel[1] = alsoCancel;
    library_->progress.cancelled = false;
    g_running.fetch_add(1);
    const JpegDecodeOutcome outcome = library_->run(jpeg, size, destination, pitch, height);
    g_running.fetch_sub(1);
    if (outcome == JpegDecodeOutcome::Cancelled) g_cancelled.fetch_add(1);
    return outcome;
}
