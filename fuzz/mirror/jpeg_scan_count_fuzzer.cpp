// The scan count the decoder refuses a JPEG by, over arbitrary bytes, beside libjpeg's own reading
// of them: the count reads nothing outside the bytes (the sanitizers), always ends (libFuzzer's
// timeout), and is never below the scans libjpeg reads, else a JPEG of many scans would pass the
// decoder's limit and hold it for as long as its scans take.
//
// The input is the JPEG. libjpeg reads it as a decode does, marker by marker and through each
// scan's entropy-coded data (without the output passes), until the end of the image, an error or
// one scan more than the count; pictures too large to read quickly are counted only.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "mirror/jpeg_scan_count.h"

extern "C" {
#include <jpeglib.h>
}

namespace {

constexpr unsigned long kMaxReadPixels = 512 * 512;
constexpr long kMaxReadMemory = 64l * 1024 * 1024;

// The system's libjpeg carries no coverage of its own: the warnings it gives and how it ends (its
// last message and the scans it read) stand in, so inputs that lead it somewhere new are kept.
constexpr std::size_t kWarningPaths = 512;
constexpr std::size_t kEndPaths = 512;
__attribute__((used, section("__libfuzzer_extra_counters"))) std::uint8_t libjpegPaths[kWarningPaths + kEndPaths];

int scan_bucket(int scans) {
    int bucket = 0;
    while (scans > 0 && bucket < 7) {
        scans >>= 1;
        ++bucket;
    }
    return bucket;
}

struct ErrorExit {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void leave(j_common_ptr info) { std::longjmp(reinterpret_cast<ErrorExit*>(info->err)->jump, 1); }
void note_warning(j_common_ptr info, int level) {
    if (level < 0) ++libjpegPaths[static_cast<std::size_t>(info->err->msg_code) % kWarningPaths];
}

// The scans libjpeg has read once it stops, or once it read more than `limit`.
int libjpeg_scans(const std::uint8_t* data, std::size_t size, std::size_t limit) {
    jpeg_decompress_struct info;
    ErrorExit error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = leave;
    error.manager.emit_message = note_warning;
    jpeg_create_decompress(&info);
    volatile int scans = -1;
    if (setjmp(error.jump) == 0) {
        info.mem->max_memory_to_use = kMaxReadMemory;
        jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
        if (jpeg_read_header(&info, TRUE) == JPEG_HEADER_OK &&
            static_cast<unsigned long>(info.image_width) * info.image_height <= kMaxReadPixels) {
            info.buffered_image = TRUE;  // reads every scan into the coefficients, decodes no picture
            if (jpeg_start_decompress(&info)) {
                while (static_cast<std::size_t>(info.input_scan_number) <= limit) {
                    const int read = jpeg_consume_input(&info);
                    if (read == JPEG_REACHED_EOI || read == JPEG_SUSPENDED) break;
                }
            }
            scans = info.input_scan_number;
        }
    } else {
        scans = info.input_scan_number;  // an error ends the reading: what was read counts
    }
    const std::size_t end = static_cast<std::size_t>(error.manager.msg_code) * 8 + scan_bucket(scans);
    ++libjpegPaths[kWarningPaths + end % kEndPaths];
    jpeg_destroy_decompress(&info);
    return scans;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::size_t counted = count_jpeg_scans(data, size);
    const int read = libjpeg_scans(data, size, counted);
    if (read >= 0 && static_cast<std::size_t>(read) > counted) {
        std::fprintf(stderr, "jpeg_scan_count_fuzzer: libjpeg read %d scans, the count found %zu\n", read, counted);
        std::abort();
    }
    return 0;
}
