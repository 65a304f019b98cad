// The decoder decodes through libjpeg's own interface so that a decode can be stopped half way. It
// must show every JPEG exactly as TurboJPEG's tjDecompress2 did with the decoder's former flags
// (fast upsampling and DCT, the library's limit of 500 scans, given up at the first warning) and
// refuse exactly what that refused: over the decoder fuzz targets' seeds and JPEGs as encoders and
// hostile senders write them, the outcome and every pixel are compared, a refusal or failure too
// (what such a decode left in the destination).
#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "mirror/jpeg_decoder.h"
#include "mirror/jpeg_scan_count.h"
#include "mirror/scan_budget.h"
#include "mirror/screen_stream.h"
#include "tests/tools/phonesim/hostile_jpegs.h"
#include "tests/tools/phonesim/idle_scans.h"
#include "tests/tools/phonesim/jpeg_damage.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

struct Sample {
    std::string name;
    Bytes jpeg;
    int width;
    int height;
};

// The decoder as it was: TurboJPEG alone, a fresh instance each time.
bool turbojpeg_decode(const Bytes& jpeg, std::uint8_t* out, int width, int pitch, int height) {
    if (jpeg.empty() || jpeg.size() > ULONG_MAX) return false;
    tjhandle tj = tjInitDecompress();
    int w = 0;
    int h = 0;
    int subsampling = 0;
    int colorspace = 0;
    bool ok = tjDecompressHeader3(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &w, &h, &subsampling,
                                  &colorspace) == 0 &&
              w == width && h == height &&
              count_jpeg_scans(jpeg.data(), jpeg.size()) <=
                  kFrameScanPixels / (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height));
    ok = ok &&
         tjDecompress2(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), out, width, pitch, height, TJPF_BGRX,
                       TJFLAG_FASTUPSAMPLE | TJFLAG_FASTDCT | TJFLAG_LIMITSCANS | TJFLAG_STOPONWARNING) == 0;
    tjDestroy(tj);
    return ok;
}

Bytes read_file(const std::string& path) {
    Bytes bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return bytes;
    std::uint8_t chunk[65536];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return bytes;
}

std::string seeds_dir() {
#ifdef _WIN32
    return std::string("Z:") + ZANDREL_SEEDS_DIR;  // Wine's drive of the Unix root
#else
    return ZANDREL_SEEDS_DIR;
#endif
}

// The JPEG records of a decoder recovery seed: kind, two bytes of length, width - 1, height - 1,
// then the JPEG (kinds 0 to 2; 3 is H.264).
void add_recovery_seed(const std::string& name, const Bytes& data, std::vector<Sample>& out) {
    std::size_t pos = 0;
    int record = 0;
    while (data.size() - pos >= 3) {
        const int kind = data[pos] % 4;
        std::size_t length = static_cast<std::size_t>(data[pos + 1]) << 8 | data[pos + 2];
        pos += 3;
        if (length > data.size() - pos) length = data.size() - pos;
        if (kind != 3 && length >= 3)
            out.push_back({name + "#" + std::to_string(record),
                           Bytes(data.begin() + static_cast<std::ptrdiff_t>(pos + 2),
                                 data.begin() + static_cast<std::ptrdiff_t>(pos + length)),
                           data[pos] + 1, data[pos + 1] + 1});
        pos += length;
        ++record;
    }
}

// A scan count seed is a JPEG alone: asked at the size its header gives (or a small one).
void add_jpeg_seed(const std::string& name, const Bytes& jpeg, std::vector<Sample>& out) {
    int w = 16;
    int h = 16;
    int subsampling = 0;
    int colorspace = 0;
    tjhandle tj = tjInitDecompress();
    if (tjDecompressHeader3(tj, jpeg.data(), static_cast<unsigned long>(jpeg.size()), &w, &h, &subsampling,
                            &colorspace) != 0 ||
        w < 1 || h < 1 || static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) > 4096ull * 4096) {
        w = 16;
        h = 16;
    }
    tjDestroy(tj);
    out.push_back({name, jpeg, w, h});
}

Bytes encode(int width, int height, int subsampling, int flags, int quality) {
    Bytes bgrx(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (std::size_t i = 0; i < bgrx.size(); ++i) bgrx[i] = static_cast<std::uint8_t>(i * 13 + (i >> 9) * 7);
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    const int result =
        tjCompress2(tj, bgrx.data(), width, width * 4, height, TJPF_BGRX, &jpeg, &size, subsampling, quality, flags);
    Bytes out;
    if (result == 0) out.assign(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

// Shapes no phone encoder writes but a JPEG may have, made through libjpeg's own interface: its
// colour spaces of four components, restart intervals, arithmetic coding, and a progressive script.
struct Shape {
    const char* name;
    int width;
    int height;
    J_COLOR_SPACE in;    // JCS_RGB, JCS_GRAYSCALE or JCS_CMYK
    J_COLOR_SPACE jpeg;  // the colour space written
    bool adobe;          // the Adobe marker that names a four-component JPEG's colour space
    int restartBlocks;   // restart interval in MCUs, 0 for none
    bool arithmetic;
    bool progressive;
};

struct JumpingErrors {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void compress_failed(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JumpingErrors*>(info->err)->jump, 1);
}

Bytes libjpeg_encode(const Shape& shape) {
    const int channels = shape.in == JCS_GRAYSCALE ? 1 : shape.in == JCS_CMYK ? 4 : 3;
    Bytes pixels(static_cast<std::size_t>(shape.width) * static_cast<std::size_t>(shape.height) * channels);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 29 + (i >> 7) * 11);
    jpeg_compress_struct info{};
    JumpingErrors errors{};
    info.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = compress_failed;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    Bytes jpeg;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        std::free(out);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(shape.width);
    info.image_height = static_cast<JDIMENSION>(shape.height);
    info.input_components = channels;
    info.in_color_space = shape.in;
    jpeg_set_defaults(&info);
    jpeg_set_colorspace(&info, shape.jpeg);
    jpeg_set_quality(&info, 85, TRUE);
    info.write_Adobe_marker = shape.adobe ? TRUE : FALSE;
    info.restart_interval = static_cast<unsigned int>(shape.restartBlocks);
    info.arith_code = shape.arithmetic ? TRUE : FALSE;
    if (shape.progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    const std::size_t rowBytes = static_cast<std::size_t>(shape.width) * channels;
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = pixels.data() + info.next_scanline * rowBytes;
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg.assign(out, out + size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return jpeg;
}

// The JPEG with its frame marker (the first SOFn) changed to another kind, or its sample precision
// changed: lossless and 12-bit JPEGs, which this build of the library cannot decode.
Bytes with_frame(Bytes jpeg, std::uint8_t marker, int precision) {
    for (std::size_t i = 2; i + 4 < jpeg.size(); ++i) {
        if (jpeg[i] != 0xFF || jpeg[i + 1] < 0xC0 || jpeg[i + 1] > 0xCF || jpeg[i + 1] == 0xC4 || jpeg[i + 1] == 0xC8 ||
            jpeg[i + 1] == 0xCC)
            continue;
        if (marker != 0) jpeg[i + 1] = marker;
        if (precision != 0) jpeg[i + 4] = static_cast<std::uint8_t>(precision);
        break;
    }
    return jpeg;
}

std::vector<Sample> samples() {
    std::vector<Sample> out;
    const std::string dir = seeds_dir();
    for (const char* seed : {"00f8351832b60f21d8afc2d94a7a450f30a90afd",
                             "094aec8f7d394ea18785284428058adf967c1609",
                             "0ddd63e2705f2e3e6b8b571c3bf74dda838415a8",
                             "2b8b3d123ecf88a0414edfee5d1b226a0c365211",
                             "31a40bf5b90c8226bf0c9a97336e17f76f36cbcb",
                             "35261150db10970db2020456667eb407ed405716",
                             "4e286debd928c7f6fe6a3714d02474eb3bb26bc2",
                             "6aeb83bd943459d742f5dbc0eb0b9b98153755c9",
                             "73a76fbeef36c945565d80982fa0c71f3c394fa2",
                             "7df99b142f8d95ba53d940c19e9ccb56872b5045",
                             "81520052911eb6f93586c0b20810a470fd501d22",
                             "8f1039f873468c152a710cc2539342b6c0e8090e",
                             "9a499c2948236bb47b72e4d3100cc0de346ece09",
                             "a4fdc122c66fea31acdfb5bb017ab56724457cd5",
                             "a85d9701f26710d6c2e900d279c0cdb2aae5d69d",
                             "aa952c8d76dd763e08561dc515bda32a17e8d4b6",
                             "b333f048f1d1f2469335e17194521c9275f2ec59",
                             "b5d99d22f2b9e248bec60420472895dc5436c20b",
                             "bd4400ede1db352d7d63e202e2c285354798581a",
                             "bf8b4530d8d246dd74ac53a13471bba17941dff7",
                             "cf2adc5efcc558ffe276bae17c107df715aa25ff",
                             "da4b933fc408b90a7e2e748cecb9d1856bddac9f",
                             "df6f01e68eba0188e0afc3ce67f3869d3f93753d",
                             "hostile_scans",
                             "many_scans_then_good",
                             "mixed"}) {
        const Bytes data = read_file(dir + "/decoder_recovery_fuzzer/" + seed);
        EXPECT_FALSE(data.empty()) << "seed " << seed << " missing";
        add_recovery_seed(seed, data, out);
    }
    for (const char* seed :
         {"arithmetic_dc_restart_markers", "arithmetic_restarts", "baseline", "odd_lengths_fill_dnl_soi_after_eoi",
          "progressive", "restart_marker_per_block", "scans_behind_restart_recovery"}) {
        const Bytes data = read_file(dir + "/jpeg_scan_count_fuzzer/" + seed);
        EXPECT_FALSE(data.empty()) << "seed " << seed << " missing";
        add_jpeg_seed(seed, data, out);
    }
    // As encoders write them: each sampling, progressive, odd sizes, and each asked at a wrong size.
    for (int subsampling : {TJSAMP_444, TJSAMP_422, TJSAMP_420, TJSAMP_GRAY, TJSAMP_440, TJSAMP_411})
        for (int flags : {0, TJFLAG_PROGRESSIVE})
            for (int size : {1, 17, 333}) {
                const Bytes jpeg = encode(size, size + 5, subsampling, flags, 90);
                const std::string name =
                    "encoded_" + std::to_string(subsampling) + "_" + std::to_string(flags) + "_" + std::to_string(size);
                out.push_back({name, jpeg, size, size + 5});
                out.push_back({name + "_asked_wider", jpeg, size + 1, size + 5});
            }
    // Damaged, and hostile shapes of many scans.
    for (phonesim::JpegDamage damage : phonesim::jpeg_damages()) {
        Bytes jpeg = encode(120, 80, TJSAMP_420, 0, 85);
        if (phonesim::damage_jpeg(jpeg, damage, 600))
            out.push_back({std::string("damaged_") + phonesim::jpeg_damage_name(damage), jpeg, 120, 80});
    }
    using phonesim::JpegCoding;
    out.push_back({"empty_huffman_scans", phonesim::empty_scans_jpeg(JpegCoding::Huffman, 64, 48, 1, 500, 0), 64, 48});
    out.push_back({"arithmetic_restart_every_block",
                   phonesim::empty_scans_jpeg(JpegCoding::Arithmetic, 64, 48, 3, 500, 1), 64, 48});
    out.push_back({"arithmetic_dc_restart_markers",
                   phonesim::restart_marker_scans_jpeg(JpegCoding::Arithmetic, 64, 48, 3, false, 500, 1 << 20), 64,
                   48});
    out.push_back({"arithmetic_dc_restart_markers_501",
                   phonesim::restart_marker_scans_jpeg(JpegCoding::Arithmetic, 64, 48, 3, false, 501, 1 << 20), 64,
                   48});
    out.push_back({"huffman_restart_marker_per_block",
                   phonesim::restart_marker_scans_jpeg(JpegCoding::Huffman, 64, 48, 1, true, 500, 1 << 20), 64, 48});
    out.push_back({"scans_behind_restart_recovery", phonesim::scans_behind_restart_recovery_jpeg(64, 48, 450), 64, 48});
    const Shape shapes[] = {
        {"cmyk", 40, 24, JCS_CMYK, JCS_CMYK, true, 0, false, false},
        {"cmyk_no_adobe_marker", 40, 24, JCS_CMYK, JCS_CMYK, false, 0, false, false},
        {"ycck", 40, 24, JCS_CMYK, JCS_YCCK, true, 0, false, false},
        {"ycck_progressive", 40, 24, JCS_CMYK, JCS_YCCK, true, 0, false, true},
        {"rgb_no_transform", 33, 17, JCS_RGB, JCS_RGB, true, 0, false, false},
        {"restart_every_block", 57, 31, JCS_RGB, JCS_YCbCr, false, 1, false, false},
        {"restart_every_3_blocks_progressive", 57, 31, JCS_RGB, JCS_YCbCr, false, 3, false, true},
        {"arithmetic", 57, 31, JCS_RGB, JCS_YCbCr, false, 0, true, false},
        {"arithmetic_progressive_restarts", 57, 31, JCS_RGB, JCS_YCbCr, false, 2, true, true},
        {"gray_progressive_restarts", 57, 31, JCS_GRAYSCALE, JCS_GRAYSCALE, false, 1, false, true},
        {"one_by_one", 1, 1, JCS_RGB, JCS_YCbCr, false, 0, false, false},
        {"one_by_one_progressive", 1, 1, JCS_RGB, JCS_YCbCr, false, 0, false, true},
        {"one_column", 1, 77, JCS_RGB, JCS_YCbCr, false, 1, false, false},
        {"one_row", 77, 1, JCS_RGB, JCS_YCbCr, false, 0, true, true},
    };
    for (const Shape& shape : shapes) {
        const Bytes jpeg = libjpeg_encode(shape);
        EXPECT_FALSE(jpeg.empty()) << shape.name << " was not encoded";
        out.push_back({std::string("libjpeg_") + shape.name, jpeg, shape.width, shape.height});
    }
    const Bytes plain = libjpeg_encode({"plain", 40, 24, JCS_RGB, JCS_YCbCr, false, 0, false, false});
    out.push_back({"lossless_frame", with_frame(plain, 0xC3, 0), 40, 24});
    out.push_back({"twelve_bit", with_frame(plain, 0xC1, 12), 40, 24});
    out.push_back({"sixteen_bit", with_frame(plain, 0, 16), 40, 24});
    out.push_back({"hierarchical_frame", with_frame(plain, 0xC5, 0), 40, 24});
    out.push_back({"header_only", Bytes(plain.begin(), plain.begin() + 200), 40, 24});
    Bytes idle = encode(64, 48, TJSAMP_420, 0, 85);
    phonesim::add_idle_scans(idle, 480);
    out.push_back({"idle_scans", idle, 64, 48});
    return out;
}

TEST(JpegDecoderAgainstTurboJpeg, ShowsAndRefusesEveryJpegAsTurboJpegDid) {
    // One decoder for all of them, as a stream keeps it: nothing of one JPEG may reach the next.
    JpegDecoder decoder;
    ASSERT_TRUE(decoder.ok());
    int decoded = 0;
    int refused = 0;
    for (const Sample& s : samples()) {
        SCOPED_TRACE(s.name);
        const int pitch = s.width * 4 + 8;  // as a part lands in its frame
        Bytes expected(static_cast<std::size_t>(pitch) * static_cast<std::size_t>(s.height), 0x5A);
        Bytes got = expected;
        const bool want = turbojpeg_decode(s.jpeg, expected.data(), s.width, pitch, s.height);
        const JpegDecodeOutcome outcome =
            s.jpeg.empty() ? JpegDecodeOutcome::Failed
                           : decoder.decode(s.jpeg.data(), s.jpeg.size(), got.data(), s.width, pitch, s.height);
        ASSERT_EQ(outcome == JpegDecodeOutcome::Decoded, want)
            << "TurboJPEG " << (want ? "decoded" : "refused") << " it";
        EXPECT_TRUE(got == expected) << "the pixels differ from TurboJPEG's";
        (want ? decoded : refused) += 1;
    }
    // Both sides of the comparison are there.
    EXPECT_GT(decoded, 20);
    EXPECT_GT(refused, 20);
}

// The JPEG without its segments of one marker (DQT: 0xDB, DHT: 0xC4): the tables it decodes with
// are then those a decoder kept from an earlier JPEG, if it keeps any.
Bytes without_segments(const Bytes& jpeg, std::uint8_t marker) {
    Bytes out(jpeg.begin(), jpeg.begin() + 2);
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
        const std::size_t length = static_cast<std::size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (jpeg[at + 1] != marker)
            out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at),
                       jpeg.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
        at += 2 + length;
    }
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
    return out;
}

// A JPEG that lacks its quantization or Huffman tables comes out after another JPEG as on a fresh
// decoder, outcome and pixels: nothing of the JPEG before, its tables included, reaches it, so
// what a frame shows never depends on which worker decoded what before it.
struct MissingTables {
    const char* name;
    std::uint8_t marker;
};

class JpegDecoderTablesOfTheJpegBefore : public ::testing::TestWithParam<MissingTables> {};

TEST_P(JpegDecoderTablesOfTheJpegBefore, NeverReachTheNextJpeg) {
    constexpr int kSide = 48;
    const Bytes before = encode(kSide, kSide, TJSAMP_420, TJFLAG_PROGRESSIVE, 30);  // tables of its own
    const Bytes lacking = without_segments(encode(kSide, kSide, TJSAMP_420, 0, 95), GetParam().marker);
    ASSERT_LT(lacking.size(), encode(kSide, kSide, TJSAMP_420, 0, 95).size()) << "no segment was taken out";
    const int pitch = kSide * 4;
    Bytes expected(static_cast<std::size_t>(pitch) * kSide, 0x5A);
    Bytes got = expected;
    const bool want = turbojpeg_decode(lacking, expected.data(), kSide, pitch, kSide);
    JpegDecoder decoder;
    Bytes scratch(expected.size());
    ASSERT_TRUE(decoder.decode_bgrx(before.data(), before.size(), scratch.data(), kSide, pitch, kSide));
    EXPECT_EQ(decoder.decode_bgrx(lacking.data(), lacking.size(), got.data(), kSide, pitch, kSide), want)
        << "TurboJPEG " << (want ? "decoded" : "refused") << " it on a fresh instance";
    EXPECT_TRUE(got == expected) << "the pixels differ from a fresh TurboJPEG instance's";
}

INSTANTIATE_TEST_SUITE_P(OneKindTakenOut, JpegDecoderTablesOfTheJpegBefore,
                         ::testing::Values(MissingTables{"quantization", 0xDB}, MissingTables{"huffman", 0xC4}),
                         [](const ::testing::TestParamInfo<MissingTables>& p) { return std::string(p.param.name); });

}  // namespace
