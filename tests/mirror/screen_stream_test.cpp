/*
 * Checks the decoding and the validation of the stream's wire headers without a socket. Expected
 * values go in through a byte builder, the parser turns them into a header struct, and the
 * validators return a StreamCheck that is compared with a table row. Header rows make the whole
 * trip through bytes, while part rows hand the validator a filled struct, so they can hold any
 * combination of values. The layout tests parse one buffer as several types, which shows where
 * each type's header ends. No state is shared between tests.
 */
#include "mirror/screen_stream.h"

#include <gtest/gtest.h>

#include <climits>

#include "tests/mirror/wire_builder.h"

namespace {

// The default magic for built headers; the wrong-magic row differs from it only in the lowest
// byte.
constexpr std::uint32_t kMagic = 0x5A444D32u;

// Builds a header by encoding the values and parsing them back, so a validation row also depends
// on the parser. The payload is only a declared length: no payload bytes exist behind it.
ScreenStreamHeader header(std::int32_t type, std::int32_t w, std::int32_t h, std::uint32_t payload,
                          std::uint32_t magic = kMagic) {
    const auto bytes = header_bytes(magic, type, w, h, payload);
    return parse_screen_stream_header(bytes.data());
}

// Neighbouring fields get different values, so a swapped or shifted field shows up. The frame id
// has eight distinct bytes, which makes a wrong byte order visible, and the negative times check
// that the sign survives.
TEST(ScreenStreamHeaderLayout, DecodesEveryFieldBigEndian) {
    WireBytes w;
    w.u32(kMagic).i32(9).i32(1080).i32(2400).u32(123456).i64(0x0102030405060708ll);
    w.i64(11).i64(-22).i64(33).i64(44).i64(INT64_MIN);
    // Five 4-byte and six 8-byte fields make 68 bytes. This must hold before parsing, since the
    // parser gets a bare pointer and cannot tell that a buffer is too short.
    ASSERT_EQ(w.bytes.size(), kScreenStreamHeaderSize);
    const ScreenStreamHeader h = parse_screen_stream_header(w.bytes.data());
    EXPECT_EQ(h.magic, kMagic);
    EXPECT_EQ(h.type, 9);
    EXPECT_EQ(h.encodedWidth, 1080);
    EXPECT_EQ(h.encodedHeight, 2400);
    EXPECT_EQ(h.payloadLength, 123456u);
    EXPECT_EQ(h.frameId, 0x0102030405060708ll);
    EXPECT_EQ(h.senderTime1, 11);
    EXPECT_EQ(h.senderTime2, -22);
    EXPECT_EQ(h.senderTime3, 33);
    EXPECT_EQ(h.senderTime4, 44);
    EXPECT_EQ(h.senderTime5, INT64_MIN);
}

// One row of the header table. The text in `what` is printed when the row fails, as the numbers
// alone don't say which rule was meant.
struct HeaderCase {
    const char* what;
    std::uint32_t magic;
    std::int32_t type;
    std::int32_t width;
    std::int32_t height;
    std::uint32_t payload;
    StreamCheck expected;
};

class HeaderValidation : public ::testing::TestWithParam<HeaderCase> {};

// Only the first failed check is reported, so a row that breaks several rules also fixes their
// order.
TEST_P(HeaderValidation, ChecksInWireOrder) {
    const HeaderCase& c = GetParam();
    EXPECT_EQ(validate_screen_stream_header(header(c.type, c.width, c.height, c.payload, c.magic)), c.expected)
        << c.what;
}

// Except where the order itself is tested, a row breaks one rule or sits right at its limit. The
// payload limit is inclusive at 20971520 bytes (20 * 1024 * 1024). Sides may reach 16384, and the
// area 16384 * 4096 = 67108864 pixels still passes while one more row of pixels does not. An empty
// payload is an error for types 2 to 5 but accepted for the skip parts.
INSTANTIATE_TEST_SUITE_P(
    Table, HeaderValidation,
    ::testing::Values(
        HeaderCase{"whole frame", kMagic, 2, 720, 1280, 1000, StreamCheck::Ok},
        HeaderCase{"wrong magic", 0x5A444D31u, 2, 720, 1280, 1000, StreamCheck::BadMagic},
        HeaderCase{"magic checked before width", 0, 2, 0, 0, 0, StreamCheck::BadMagic},
        HeaderCase{"width 0", kMagic, 2, 0, 1280, 1000, StreamCheck::BadEncodedWidth},
        HeaderCase{"width with top bit", kMagic, 2, INT32_MIN, 1280, 1000, StreamCheck::BadEncodedWidth},
        HeaderCase{"height 0", kMagic, 2, 720, 0, 1000, StreamCheck::BadEncodedHeight},
        HeaderCase{"payload at the limit", kMagic, 2, 720, 1280, 20971520u, StreamCheck::Ok},
        HeaderCase{"payload one past the limit", kMagic, 2, 720, 1280, 20971521u, StreamCheck::PayloadTooLong},
        HeaderCase{"payload with top bit", kMagic, 2, 720, 1280, 0x80000000u, StreamCheck::PayloadTooLong},
        HeaderCase{"whole frame without payload", kMagic, 2, 720, 1280, 0, StreamCheck::EmptyPayload},
        HeaderCase{"type 3 without payload", kMagic, 3, 720, 100, 0, StreamCheck::EmptyPayload},
        HeaderCase{"type 4 without payload", kMagic, 4, 720, 100, 0, StreamCheck::EmptyPayload},
        HeaderCase{"type 5 without payload", kMagic, 5, 720, 100, 0, StreamCheck::EmptyPayload},
        HeaderCase{"type 6 skip part", kMagic, 6, 720, 100, 0, StreamCheck::Ok},
        HeaderCase{"type 7 skip part", kMagic, 7, 720, 100, 0, StreamCheck::Ok},
        HeaderCase{"type 9 skip part", kMagic, 9, 720, 100, 0, StreamCheck::Ok},
        HeaderCase{"type 1", kMagic, 1, 720, 1280, 10, StreamCheck::BadType},
        HeaderCase{"type 10", kMagic, 10, 720, 1280, 10, StreamCheck::BadType},
        HeaderCase{"type negative", kMagic, -2, 720, 1280, 10, StreamCheck::BadType},
        HeaderCase{"side at the bound", kMagic, 2, 16384, 4096, 10, StreamCheck::Ok},
        HeaderCase{"side above the bound", kMagic, 2, 16385, 16, 10, StreamCheck::FrameTooLarge},
        HeaderCase{"area above 64 Mpx", kMagic, 2, 16384, 4097, 10, StreamCheck::FrameTooLarge},
        HeaderCase{"huge whole frame", kMagic, 2, INT32_MAX, INT32_MAX, 10, StreamCheck::FrameTooLarge}));

// The encoded size belongs to the stream header and the rectangle to the part header; a row holds
// both because the validator compares them.
struct PartCase {
    const char* what;
    std::int32_t type;
    std::int32_t encodedWidth;
    std::int32_t encodedHeight;
    SplitPartHeader part;
    StreamCheck expected;
};

// Takes the fields in wire order of the rectangle types: index, count, frame size, origin, part
// size. Fields not set here keep the struct's defaults.
SplitPartHeader rect(int index, int count, int fw, int fh, int x, int y, int w, int h) {
    SplitPartHeader p;
    p.partIndex = index;
    p.partCount = count;
    p.frameWidth = fw;
    p.frameHeight = fh;
    p.partX = x;
    p.partY = y;
    p.partWidth = w;
    p.partHeight = h;
    return p;
}

class PartValidation : public ::testing::TestWithParam<PartCase> {};

// The declared payload is fixed at 100, so no row here is an empty skip part.
TEST_P(PartValidation, ChecksInOrderWith64BitBounds) {
    const PartCase& c = GetParam();
    EXPECT_EQ(validate_split_part_header(header(c.type, c.encodedWidth, c.encodedHeight, 100), c.part), c.expected)
        << c.what;
}

// Edges are inclusive: x 100 plus width 100 fits a frame 200 wide, x 101 does not. With x at
// INT32_MAX the same sum would wrap to a negative number in 32 bits and seem to fit, hence the
// 64-bit sums. Types 3 and 7 need a JPEG of exactly the part's size; types 8 and 9 accept a
// smaller one, such as 100x50 for a 200x100 part, but not a wider one.
INSTANTIATE_TEST_SUITE_P(
    Table, PartValidation,
    ::testing::Values(
        PartCase{"tile", 7, 100, 50, rect(0, 4, 200, 100, 0, 0, 100, 50), StreamCheck::Ok},
        PartCase{"part count 1", 7, 100, 50, rect(0, 1, 200, 100, 0, 0, 100, 50), StreamCheck::BadPartCount},
        PartCase{"part count 25", 7, 100, 50, rect(0, 25, 200, 100, 0, 0, 100, 50), StreamCheck::BadPartCount},
        PartCase{"part count 24", 7, 100, 50, rect(23, 24, 200, 100, 0, 0, 100, 50), StreamCheck::Ok},
        PartCase{"index equal to count", 7, 100, 50, rect(4, 4, 200, 100, 0, 0, 100, 50), StreamCheck::BadPartIndex},
        PartCase{"index negative", 7, 100, 50, rect(-1, 4, 200, 100, 0, 0, 100, 50), StreamCheck::BadPartIndex},
        PartCase{"frame width 0", 7, 100, 50, rect(0, 4, 0, 100, 0, 0, 100, 50), StreamCheck::BadFrameSize},
        PartCase{"frame height 0", 7, 100, 50, rect(0, 4, 200, 0, 0, 0, 100, 50), StreamCheck::BadFrameSize},
        PartCase{"x negative", 7, 100, 50, rect(0, 4, 200, 100, -1, 0, 100, 50), StreamCheck::BadPartOrigin},
        PartCase{"y negative", 7, 100, 50, rect(0, 4, 200, 100, 0, -1, 100, 50), StreamCheck::BadPartOrigin},
        PartCase{"width 0", 7, 100, 50, rect(0, 4, 200, 100, 0, 0, 0, 50), StreamCheck::BadPartSize},
        PartCase{"height 0", 7, 100, 50, rect(0, 4, 200, 100, 0, 0, 100, 0), StreamCheck::BadPartSize},
        PartCase{"right edge exact", 7, 100, 50, rect(0, 4, 200, 100, 100, 0, 100, 50), StreamCheck::Ok},
        PartCase{"one past right edge", 7, 100, 50, rect(0, 4, 200, 100, 101, 0, 100, 50),
                 StreamCheck::PartOutsideFrame},
        PartCase{"bottom edge exact", 7, 100, 50, rect(0, 4, 200, 100, 0, 50, 100, 50), StreamCheck::Ok},
        PartCase{"one past bottom edge", 7, 100, 50, rect(0, 4, 200, 100, 0, 51, 100, 50),
                 StreamCheck::PartOutsideFrame},
        PartCase{"x that would wrap in 32 bits", 7, 100, 50, rect(0, 4, 200, 100, INT32_MAX, 0, 100, 50),
                 StreamCheck::PartOutsideFrame},
        PartCase{"y that would wrap in 32 bits", 7, 100, 50, rect(0, 4, 200, 100, 0, INT32_MAX - 10, 100, 50),
                 StreamCheck::PartOutsideFrame},
        PartCase{"type 7 smaller JPEG", 7, 100, 50, rect(0, 4, 400, 200, 0, 0, 200, 100),
                 StreamCheck::EncodedSizeMismatch},
        PartCase{"type 8 smaller JPEG", 8, 100, 50, rect(0, 4, 400, 200, 0, 0, 200, 100), StreamCheck::Ok},
        PartCase{"type 9 smaller JPEG", 9, 100, 50, rect(0, 4, 400, 200, 0, 0, 200, 100), StreamCheck::Ok},
        PartCase{"type 8 wider JPEG", 8, 201, 50, rect(0, 4, 400, 200, 0, 0, 200, 100),
                 StreamCheck::EncodedSizeMismatch},
        PartCase{"type 3 JPEG height differs", 3, 200, 49, rect(0, 4, 200, 100, 0, 0, 200, 50),
                 StreamCheck::EncodedSizeMismatch},
        PartCase{"frame above the bound", 7, 100, 50, rect(0, 4, 20000, 100, 0, 0, 100, 50),
                 StreamCheck::FrameTooLarge},
        PartCase{"frame area above 64 Mpx", 7, 100, 50, rect(0, 4, 16384, 16384, 0, 0, 100, 50),
                 StreamCheck::FrameTooLarge}));

// The array index is the type. Sizes are multiples of 4 bytes, from 8 fields for type 3 to 22 for
// type 9; types without a part header give 0.
TEST(SplitPartHeaderLayout, SizesPerType) {
    const std::size_t expected[] = {0, 0, 0, 32, 40, 44, 44, 52, 52, 88, 0};
    for (int type = 0; type <= 10; ++type) EXPECT_EQ(split_part_header_size(type), expected[type]) << type;
}

// The band layout carries no x or width, so the parser fills in x 0 and the frame width, here 720.
TEST(SplitPartHeaderLayout, BandTypesSpanTheFullWidthAndOmitAbsentFields) {
    WireBytes w;
    // Eleven values, 44 bytes, enough for type 6. Type 3 reads the first eight and type 4 the
    // first ten.
    w.i32s({1, 4, 720, 1280, 320, 320, 4500, 3, 77, 250, 8});
    const SplitPartHeader t3 = parse_split_part_header(3, w.bytes.data());
    EXPECT_EQ(t3.partIndex, 1);
    EXPECT_EQ(t3.partCount, 4);
    EXPECT_EQ(t3.partX, 0);
    EXPECT_EQ(t3.partWidth, 720);
    EXPECT_EQ(t3.partY, 320);
    EXPECT_EQ(t3.partHeight, 320);
    EXPECT_EQ(t3.senderMicros, 4500);
    EXPECT_EQ(t3.senderCpu, 3);
    // The buffer does hold 77, 250 and 8 after the type 3 header, so zeros here prove that the
    // parser stopped at 32 bytes.
    EXPECT_EQ(t3.partValueC, 0);
    EXPECT_EQ(t3.sharePermille, 0);
    EXPECT_EQ(t3.senderPartCount, 0);
    const SplitPartHeader t4 = parse_split_part_header(4, w.bytes.data());
    EXPECT_EQ(t4.partValueC, 77);
    EXPECT_EQ(t4.sharePermille, 250);
    EXPECT_EQ(t4.senderPartCount, 0);
    const SplitPartHeader t6 = parse_split_part_header(6, w.bytes.data());
    EXPECT_EQ(t6.senderPartCount, 8);
}

// Here x and width are on the wire, which moves the later fields two places back compared with the
// bands.
TEST(SplitPartHeaderLayout, RectangleTypesCarryColumnsAndType9Diagnostics) {
    WireBytes w;
    // The first thirteen values are the 52 bytes of type 7; the last nine, 1 to 9, are read for
    // type 9 only.
    w.i32s({2, 6, 1080, 2400, 540, 800, 540, 800, 1200, 5, 9, 166, 8, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    ASSERT_EQ(w.bytes.size(), 88u);
    const SplitPartHeader t7 = parse_split_part_header(7, w.bytes.data());
    EXPECT_EQ(t7.partX, 540);
    EXPECT_EQ(t7.partY, 800);
    EXPECT_EQ(t7.partWidth, 540);
    EXPECT_EQ(t7.partHeight, 800);
    EXPECT_EQ(t7.senderPartCount, 8);
    // Absent diagnostics read as -1, unlike the zeros of the absent band fields, although the
    // buffer holds 1 and 7 in these places.
    EXPECT_EQ(t7.aworker, -1);
    EXPECT_EQ(t7.writerCpu, -1);
    const SplitPartHeader t9 = parse_split_part_header(9, w.bytes.data());
    EXPECT_EQ(t9.aworker, 1);
    EXPECT_EQ(t9.sendOrder, 2);
    EXPECT_EQ(t9.dispatchWait, 3);
    EXPECT_EQ(t9.waitBeforeWrite, 4);
    EXPECT_EQ(t9.writeBefore, 5);
    EXPECT_EQ(t9.prevWrite, 6);
    EXPECT_EQ(t9.writerCpu, 7);
    EXPECT_EQ(t9.senderState, 8);
    EXPECT_EQ(t9.aflags, 9);
}

// Both conditions are needed: an empty payload with type 2 or 5 is no skip part, and neither is
// type 9 with a single payload byte.
TEST(SplitPartHeaderLayout, SkipPartsAreTypes6To9WithoutPayload) {
    EXPECT_FALSE(is_skip_part(header(2, 10, 10, 0)));
    EXPECT_FALSE(is_skip_part(header(5, 10, 10, 0)));
    EXPECT_TRUE(is_skip_part(header(6, 10, 10, 0)));
    EXPECT_TRUE(is_skip_part(header(9, 10, 10, 0)));
    EXPECT_FALSE(is_skip_part(header(9, 10, 10, 1)));
}

}  // namespace
