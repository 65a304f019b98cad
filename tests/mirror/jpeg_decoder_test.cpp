// The decoder that whole frames and split parts go through, over damaged JPEGs: a JPEG the library
// cannot read fails, and so does one of more scans than the decoder takes, and the decoder goes on
// decoding good JPEGs as if it had never seen it.
#include "mirror/jpeg_decoder.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "mirror/screen_stream.h"
#include "mirror/split_decode_pool.h"
#include "tests/mirror/one_part_frame.h"
#include "tests/tools/phonesim/frame_source.h"
#include "tests/tools/phonesim/hostile_jpegs.h"
#include "tests/tools/phonesim/idle_scans.h"
#include "tests/tools/phonesim/jpeg_damage.h"

namespace {

using phonesim::JpegDamage;

struct DamageCase {
    JpegDamage damage;
    int width;
    int height;
};

void PrintTo(const DamageCase& c, std::ostream* out) {
    *out << phonesim::jpeg_damage_name(c.damage) << " at " << c.width << "x" << c.height;
}

std::string case_name(const ::testing::TestParamInfo<DamageCase>& info) {
    return std::string(phonesim::jpeg_damage_name(info.param.damage)) + "_" + std::to_string(info.param.width) + "x" +
           std::to_string(info.param.height);
}

std::vector<std::uint8_t> encode(int width, int height, std::uint64_t frameNumber) {
    const phonesim::Picture picture = phonesim::test_pattern(width, height, frameNumber);
    std::vector<std::uint8_t> jpeg;
    EXPECT_TRUE(phonesim::encode_jpeg(picture.pixels.data(), width, width * 4, height, 80, jpeg));
    return jpeg;
}

// What a fresh TurboJPEG instance makes of the JPEG, with the decoder's flags and no limit on scans.
std::vector<std::uint8_t> reference(const std::vector<std::uint8_t>& jpeg, int width, int height) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 4);
    tjhandle tj = tjInitDecompress();
    EXPECT_EQ(tjDecompress2(tj, jpeg.data(), jpeg.size(), out.data(), width, width * 4, height, TJPF_BGRX,
                            TJFLAG_FASTUPSAMPLE | TJFLAG_FASTDCT),
              0)
        << tjGetErrorStr2(tj);
    tjDestroy(tj);
    return out;
}

class DamagedJpegThenGoodOnes : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedJpegThenGoodOnes, EveryGoodJpegAfterTheDamageDecodesWhole) {
    const DamageCase& c = GetParam();
    JpegDecoder decoder;
    ASSERT_TRUE(decoder.ok());
    // Rows a little wider than the picture, as a split part lands in its frame's buffer.
    const int pitch = c.width * 4 + 64;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(pitch) * c.height);
    std::uint64_t frame = 0;
    for (int round = 0; round < 3; ++round) {
        std::vector<std::uint8_t> damaged = encode(c.width, c.height, frame++);
        ASSERT_TRUE(phonesim::damage_jpeg(damaged, c.damage));
        EXPECT_FALSE(decoder.decode_bgrx(damaged.data(), damaged.size(), out.data(), c.width, pitch, c.height))
            << "round " << round << ": the damaged JPEG counts as decoded";
        for (int good = 0; good < 2; ++good) {
            const std::vector<std::uint8_t> jpeg = encode(c.width, c.height, frame++);
            const std::vector<std::uint8_t> expected = reference(jpeg, c.width, c.height);
            std::fill(out.begin(), out.end(), 0x5A);
            ASSERT_TRUE(decoder.decode_bgrx(jpeg.data(), jpeg.size(), out.data(), c.width, pitch, c.height))
                << "round " << round << ", good JPEG " << good << " after the damaged one";
            for (int y = 0; y < c.height; ++y)
                ASSERT_EQ(0, std::memcmp(&out[static_cast<std::size_t>(y) * pitch],
                                         &expected[static_cast<std::size_t>(y) * c.width * 4],
                                         static_cast<std::size_t>(c.width) * 4))
                    << "round " << round << ", good JPEG " << good << ": row " << y << " differs";
        }
    }
}

// A split-pool worker keeps its decoder for the pool's life: with one worker, every part after a
// damaged one goes through the decoder that saw the damage, straight into the frame or scaled up.
TEST_P(DamagedJpegThenGoodOnes, ASplitWorkerDecodesEveryGoodPartAfterTheDamage) {
    const DamageCase& c = GetParam();
    SplitDecodePool pool(1);
    std::uint64_t frame = 0;
    // One part of the given JPEG, shown at scale times its size; true when the frame came out.
    const auto run_part = [&](const std::vector<std::uint8_t>& jpeg, int scale) {
        const int w = c.width * scale;
        const int h = c.height * scale;
        return decode_one_part(pool, jpeg.data(), jpeg.size(), OnePartFrame{w, h, 0, 0, w, h, c.width, c.height}) !=
               nullptr;
    };
    for (int round = 0; round < 3; ++round) {
        for (int scale : {1, 2}) {
            std::vector<std::uint8_t> damaged = encode(c.width, c.height, frame++);
            ASSERT_TRUE(phonesim::damage_jpeg(damaged, c.damage));
            EXPECT_FALSE(run_part(damaged, scale)) << "round " << round << ": the damaged part counts as decoded";
            EXPECT_TRUE(run_part(encode(c.width, c.height, frame++), 1))
                << "round " << round << ", damaged part at scale " << scale << ": the good part after it failed";
            EXPECT_TRUE(run_part(encode(c.width, c.height, frame++), 2))
                << "round " << round << ", damaged part at scale " << scale << ": the good scaled part after it failed";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    HuffmanByteAndCuts, DamagedJpegThenGoodOnes,
    ::testing::Values(DamageCase{JpegDamage::HuffmanByte, 360, 640}, DamageCase{JpegDamage::CutTo30Percent, 360, 640},
                      DamageCase{JpegDamage::CutTo60Percent, 360, 640}, DamageCase{JpegDamage::HuffmanByte, 48, 32},
                      DamageCase{JpegDamage::CutTo30Percent, 48, 32}, DamageCase{JpegDamage::CutTo60Percent, 48, 32}),
    case_name);

// Far more scans than any encoder writes: refused, by the library's own limit on a small picture and
// by the picture's size on a larger one.
INSTANTIATE_TEST_SUITE_P(ManyScans, DamagedJpegThenGoodOnes,
                         ::testing::Values(DamageCase{JpegDamage::ManyScans, 360, 640},
                                           DamageCase{JpegDamage::ManyScans, 48, 32}),
                         case_name);

// Each scan of a progressive JPEG is one more pass over the picture's blocks. The decoder takes as
// many as the library's own limit allows (500, however small the picture) and as many as a phone
// screen of 1080 x 2400 may have in all: fewer the larger the picture, as its scans times its
// pixels stay within 500 of those. One scan more is refused before it is decoded; within the
// limits the picture comes out as it would without them. The scans beyond the JPEG's own are idle
// ones, which change nothing, so the JPEG is sound however many it has.
struct ScanCase {
    const char* name;
    int width;
    int height;
    int scans;  // in all
    bool decodes;
};

void PrintTo(const ScanCase& c, std::ostream* out) { *out << c.scans << " scans at " << c.width << "x" << c.height; }

// The scans of a JPEG whose entropy-coded data has every 0xFF stuffed and no marker segment holds
// 0xFF 0xDA: the JPEGs the library writes.
int scans_written(const std::vector<std::uint8_t>& jpeg) {
    int scans = 0;
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) ++scans;
    return scans;
}

class ScanLimit : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanLimit, TakesTheScansThePictureMayHaveAndRefusesOneMore) {
    const ScanCase& c = GetParam();
    std::vector<std::uint8_t> jpeg = encode(c.width, c.height, 7);
    const std::vector<std::uint8_t> expected = reference(jpeg, c.width, c.height);
    std::vector<std::uint8_t> progressive = jpeg;
    ASSERT_TRUE(phonesim::add_idle_scans(progressive, 0));
    const int own = scans_written(progressive);
    ASSERT_GT(own, 1) << "the transform wrote no progressive JPEG";
    ASSERT_GE(c.scans, own);
    ASSERT_TRUE(phonesim::add_idle_scans(jpeg, c.scans - own));
    ASSERT_EQ(scans_written(jpeg), c.scans);
    ASSERT_TRUE(reference(jpeg, c.width, c.height) == expected) << "the idle scans changed the picture";

    JpegDecoder decoder;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(c.width) * c.height * 4, 0x5A);
    ASSERT_EQ(decoder.decode_bgrx(jpeg.data(), jpeg.size(), out.data(), c.width, c.width * 4, c.height), c.decodes)
        << (c.decodes ? "refused" : "decoded");
    if (c.decodes) {
        EXPECT_TRUE(out == expected) << "the picture differs from the library's own decode";
    }
}

INSTANTIATE_TEST_SUITE_P(LibraryAndPictureSize, ScanLimit,
                         ::testing::Values(ScanCase{"library_limit", 48, 32, 500, true},
                                           ScanCase{"over_the_library_limit", 48, 32, 501, false},
                                           ScanCase{"twice_a_phone_screen", 2160, 2400, 250, true},
                                           ScanCase{"over_the_limit_of_twice_a_phone_screen", 2160, 2400, 251, false}),
                         [](const ::testing::TestParamInfo<ScanCase>& param) { return std::string(param.param.name); });

// JPEGs the library warns about are refused whatever they decode to, so the decoder gives one up
// at the first warning: these, each within the scan limit, would otherwise have the library work
// through every block of the picture in each of their scans, for a second or more at a phone's
// size (bench/mirror/jpeg_worst_decode_bench), before the warning fails them. Given up before the
// picture is decoded, they leave the destination as it was.
struct WarningCase {
    const char* name;
    std::vector<std::uint8_t> (*make)();
};

void PrintTo(const WarningCase& c, std::ostream* out) { *out << c.name; }

constexpr int kWarnWidth = 360;
constexpr int kWarnHeight = 640;

class GivenUpAtTheFirstWarning : public ::testing::TestWithParam<WarningCase> {};

TEST_P(GivenUpAtTheFirstWarning, NothingOfTheJpegIsDecoded) {
    const std::vector<std::uint8_t> jpeg = GetParam().make();
    JpegDecoder decoder;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(kWarnWidth) * kWarnHeight * 4, 0x5A);
    EXPECT_FALSE(decoder.decode_bgrx(jpeg.data(), jpeg.size(), out.data(), kWarnWidth, kWarnWidth * 4, kWarnHeight));
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](std::uint8_t b) { return b == 0x5A; }))
        << "the JPEG was decoded past its first warning";
    const std::vector<std::uint8_t> good = encode(kWarnWidth, kWarnHeight, 3);
    EXPECT_TRUE(decoder.decode_bgrx(good.data(), good.size(), out.data(), kWarnWidth, kWarnWidth * 4, kWarnHeight))
        << "a good JPEG after it failed";
}

INSTANTIATE_TEST_SUITE_P(
    HostileJpegs, GivenUpAtTheFirstWarning,
    ::testing::Values(WarningCase{"empty_scans",
                                  [] {
                                      return phonesim::empty_scans_jpeg(phonesim::JpegCoding::Huffman, kWarnWidth,
                                                                        kWarnHeight, 1, 500, 0);
                                  }},
                      WarningCase{"arithmetic_restarted_on_every_block",
                                  [] {
                                      return phonesim::empty_scans_jpeg(phonesim::JpegCoding::Arithmetic, kWarnWidth,
                                                                        kWarnHeight, 3, 500, 1);
                                  }},
                      WarningCase{"a_restart_marker_per_block",
                                  [] {
                                      return phonesim::restart_marker_scans_jpeg(phonesim::JpegCoding::Huffman,
                                                                                 kWarnWidth, kWarnHeight, 1, true, 500,
                                                                                 kMaxScreenPayloadBytes);
                                  }},
                      WarningCase{"scans_behind_restart_recovery",
                                  [] {
                                      return phonesim::scans_behind_restart_recovery_jpeg(kWarnWidth, kWarnHeight, 450);
                                  }}),
    [](const ::testing::TestParamInfo<WarningCase>& param) { return std::string(param.param.name); });

// A decode ends once its cancel flag reads true, within a row of blocks, whether raised before or
// while it runs; the picture is then left unfinished, and the next JPEG decodes whole. The JPEG
// decodes cleanly but slowly (arithmetic coding, 500 DC scans each restarting after every block:
// more than a second at a phone's size), so a decode that ran to its end would say Decoded.
struct CancelCase {
    const char* name;
    bool raisedBefore;
};

class CancelledDecode : public ::testing::TestWithParam<CancelCase> {};

TEST_P(CancelledDecode, EndsUnfinishedAndTheNextJpegDecodesWhole) {
    constexpr int kWidth = 1080;
    constexpr int kHeight = 2400;
    const std::vector<std::uint8_t> slow = phonesim::restart_marker_scans_jpeg(phonesim::JpegCoding::Arithmetic, kWidth,
                                                                               kHeight, 3, false, 500,
                                                                               kMaxScreenPayloadBytes);
    JpegDecoder decoder;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(kWidth) * kHeight * 4);
    std::atomic<bool> cancel{GetParam().raisedBefore};
    const JpegDecodeCounts before = jpeg_decode_counts();
    JpegDecodeOutcome outcome = JpegDecodeOutcome::Decoded;
    std::thread decoding([&] {
        outcome = decoder.decode(slow.data(), slow.size(), out.data(), kWidth, kWidth * 4, kHeight, nullptr, &cancel);
    });
    if (!GetParam().raisedBefore) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (jpeg_decode_counts().running == before.running && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        cancel.store(true);
    }
    decoding.join();
    EXPECT_EQ(outcome, JpegDecodeOutcome::Cancelled);
    EXPECT_EQ(jpeg_decode_counts().cancelled, before.cancelled + 1);
    EXPECT_EQ(jpeg_decode_counts().running, before.running);

    const std::vector<std::uint8_t> good = encode(kWidth, kHeight, 9);
    ASSERT_EQ(decoder.decode(good.data(), good.size(), out.data(), kWidth, kWidth * 4, kHeight),
              JpegDecodeOutcome::Decoded);
    EXPECT_TRUE(out == reference(good, kWidth, kHeight)) << "the JPEG after the cancelled one differs";
}

INSTANTIATE_TEST_SUITE_P(BeforeAndDuring, CancelledDecode,
                         ::testing::Values(CancelCase{"raised_before_the_decode", true},
                                           CancelCase{"raised_while_it_decodes", false}),
                         [](const ::testing::TestParamInfo<CancelCase>& p) { return std::string(p.param.name); });

// JPEGs as encoders write them, with what lies around their data in real files: the decoder
// shows each as the library decodes it, however its refusals of warnings and of many scans act.
// Nothing after the end of the image is read, fill bytes before a marker draw no warning, and a
// segment is passed over by its length whatever it holds, so none of these counts a scan more
// than the library reads; a progressive JPEG of the library's own script (10 scans) decodes at
// the largest frame the stream allows too.
struct HonestCase {
    const char* name;
    int width;
    int height;
    bool progressive;
    void (*shape)(std::vector<std::uint8_t>& jpeg);
};

void PrintTo(const HonestCase& c, std::ostream* out) { *out << c.name; }

std::vector<std::uint8_t> encode_tj(int width, int height, bool progressive) {
    const phonesim::Picture picture = phonesim::test_pattern(width, height, 5);
    tjhandle tj = tjInitCompress();
    unsigned char* out = nullptr;
    unsigned long size = 0;
    EXPECT_EQ(tjCompress2(tj, picture.pixels.data(), width, width * 4, height, TJPF_BGRX, &out, &size, TJSAMP_420, 85,
                          progressive ? TJFLAG_PROGRESSIVE : 0),
              0);
    std::vector<std::uint8_t> jpeg(out, out + size);
    tjFree(out);
    tjDestroy(tj);
    return jpeg;
}

// The position of the first marker with that code; the JPEG's size when there is none.
std::size_t marker_at(const std::vector<std::uint8_t>& jpeg, std::uint8_t code) {
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == code) return i;
    return jpeg.size();
}

void insert_at(std::vector<std::uint8_t>& jpeg, std::size_t at, const std::vector<std::uint8_t>& bytes) {
    jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
}

// A marker segment: the marker, its length (counting itself), the payload.
std::vector<std::uint8_t> marker_segment(std::uint8_t code, const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> out = {0xFF, code, static_cast<std::uint8_t>((payload.size() + 2) >> 8),
                                     static_cast<std::uint8_t>(payload.size() + 2)};
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

class HonestJpegs : public ::testing::TestWithParam<HonestCase> {};

TEST_P(HonestJpegs, ShowAsTheLibraryDecodesThem) {
    const HonestCase& c = GetParam();
    std::vector<std::uint8_t> jpeg = encode_tj(c.width, c.height, c.progressive);
    c.shape(jpeg);
    const std::vector<std::uint8_t> expected = reference(jpeg, c.width, c.height);
    JpegDecoder decoder;
    std::vector<std::uint8_t> out(expected.size(), 0x5A);
    ASSERT_TRUE(decoder.decode_bgrx(jpeg.data(), jpeg.size(), out.data(), c.width, c.width * 4, c.height));
    EXPECT_TRUE(out == expected) << "the picture differs from the library's own decode";
}

void garbage_after_the_end(std::vector<std::uint8_t>& j) { j.insert(j.end(), {'p', 'a', 'd', 0xFF, 0xDA, 0x00, 0x02}); }

void zeros_after_the_end(std::vector<std::uint8_t>& j) { j.resize(j.size() + 65536, 0); }

// Multi-picture files keep a further picture behind the first one's end.
void picture_behind_the_end(std::vector<std::uint8_t>& j) {
    const std::vector<std::uint8_t> behind = encode_tj(720, 1280, true);
    j.insert(j.end(), behind.begin(), behind.end());
}

void fill_bytes_before_markers(std::vector<std::uint8_t>& j) {
    insert_at(j, marker_at(j, 0xD9), {0xFF, 0xFF, 0xFF});
    insert_at(j, marker_at(j, 0xDA), {0xFF, 0xFF});
}

// Cameras keep a small JPEG of the picture, scans and all, in an Exif segment after the start.
void thumbnail_and_comment_of_marker_bytes(std::vector<std::uint8_t>& j) {
    std::vector<std::uint8_t> exif = {'E', 'x', 'i', 'f', 0, 0};
    const std::vector<std::uint8_t> thumbnail = encode_tj(160, 96, true);
    exif.insert(exif.end(), thumbnail.begin(), thumbnail.end());
    std::vector<std::uint8_t> segments = marker_segment(0xE1, exif);
    const std::vector<std::uint8_t> comment = marker_segment(0xFE, {0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9, 0xFF, 0xC2});
    segments.insert(segments.end(), comment.begin(), comment.end());
    insert_at(j, 2, segments);
}

// At the largest frame the decoder takes 19 scans: a count that read a picture's scans inside a
// segment or behind the end would refuse it.
void all_of_them(std::vector<std::uint8_t>& j) {
    fill_bytes_before_markers(j);  // first: the thumbnail has markers of its own
    thumbnail_and_comment_of_marker_bytes(j);
    picture_behind_the_end(j);
    zeros_after_the_end(j);
}

constexpr int kLargestWidth = static_cast<int>(kMaxFrameSide);
constexpr int kLargestHeight = static_cast<int>(kMaxFramePixels / kMaxFrameSide);

INSTANTIATE_TEST_SUITE_P(
    AsEncodersWriteThem, HonestJpegs,
    ::testing::Values(HonestCase{"garbage_after_the_end_of_the_image", 360, 640, false, garbage_after_the_end},
                      HonestCase{"zeros_after_the_end_of_the_image", 360, 640, true, zeros_after_the_end},
                      HonestCase{"a_progressive_picture_behind_the_end_of_the_image", 360, 640, true,
                                 picture_behind_the_end},
                      HonestCase{"fill_bytes_before_markers", 360, 640, true, fill_bytes_before_markers},
                      HonestCase{"a_thumbnail_jpeg_and_a_comment_of_marker_bytes_in_segments", 360, 640, true,
                                 thumbnail_and_comment_of_marker_bytes},
                      HonestCase{"progressive_with_all_of_these_at_the_largest_frame", kLargestWidth, kLargestHeight,
                                 true, all_of_them}),
    [](const ::testing::TestParamInfo<HonestCase>& param) { return std::string(param.param.name); });

}  // namespace
