/*
 * Turns the raw bytes of a screen message into header structures and checks them. A caller parses
 * and validates the 68-byte header first, then, for a part type, asks split_part_header_size how
 * many more bytes to read before it parses and validates the sub-header. The parsers reject
 * nothing, so a size or offset may be relied on only after the matching validator has returned Ok.
 * The functions keep no state between calls.
 */
#include "mirror/screen_stream.h"

namespace {

// Keeps the bit pattern, so FF FF FF FF on the wire becomes -1 and a width like that fails the
// sign checks of the validators.
std::int32_t read_i32(const std::uint8_t* bytes) { return static_cast<std::int32_t>(read_be32(bytes)); }

// The sides are compared first, which keeps the product small. 16384 x 4096 is exactly the pixel
// limit and passes, 16384 x 4097 does not. Zero and negative sides are not caught here; both
// validators refuse them beforehand.
bool frame_size_allowed(std::int64_t width, std::int64_t height) {
    return width <= kMaxFrameSide && height <= kMaxFrameSide && width * height <= kMaxFramePixels;
}

}  // namespace

std::uint32_t read_be32(const std::uint8_t* bytes) {
    // Each byte is widened to unsigned before the shift; as a promoted signed int, a first byte of
    // 0x80 or more would be shifted into the sign bit.
    return (static_cast<std::uint32_t>(bytes[0]) << 24) | (static_cast<std::uint32_t>(bytes[1]) << 16) |
           (static_cast<std::uint32_t>(bytes[2]) << 8) | static_cast<std::uint32_t>(bytes[3]);
}

std::int64_t read_be64(const std::uint8_t* bytes) {
    // Both halves are unsigned, so a low half with its top bit set does not spread ones over the
    // high half.
    const std::uint64_t value = (static_cast<std::uint64_t>(read_be32(bytes)) << 32) | read_be32(bytes + 4);
    return static_cast<std::int64_t>(value);
}

const char* stream_check_name(StreamCheck check) {
    switch (check) {
        case StreamCheck::Ok: return "ok";
        case StreamCheck::BadMagic: return "bad magic";
        case StreamCheck::BadEncodedWidth: return "bad encoded width";
        case StreamCheck::BadEncodedHeight: return "bad encoded height";
        case StreamCheck::PayloadTooLong: return "payload too long";
        case StreamCheck::EmptyPayload: return "empty payload";
        case StreamCheck::BadType: return "bad type";
        case StreamCheck::FrameTooLarge: return "frame too large";
        case StreamCheck::BadPartCount: return "bad part count";
        case StreamCheck::BadPartIndex: return "bad part index";
        case StreamCheck::BadFrameSize: return "bad frame size";
        case StreamCheck::BadPartOrigin: return "bad part origin";
        case StreamCheck::BadPartSize: return "bad part size";
        case StreamCheck::PartOutsideFrame: return "part outside frame";
        case StreamCheck::EncodedSizeMismatch: return "encoded size mismatch";
    }
    // Reached only by a value outside the enumeration. With no default label, the compiler can
    // warn when a new check lacks its case.
    return "?";
}

// Reads up to offset 60 + 8 = 68, so the caller must hold the full header, not just its start.
ScreenStreamHeader parse_screen_stream_header(const std::uint8_t* bytes) {
    ScreenStreamHeader h;
    h.magic = read_be32(bytes);
    h.type = read_i32(bytes + 4);
    h.encodedWidth = read_i32(bytes + 8);
    h.encodedHeight = read_i32(bytes + 12);
    h.payloadLength = read_be32(bytes + 16);
    h.frameId = read_be64(bytes + 20);
    h.senderTime1 = read_be64(bytes + 28);
    h.senderTime2 = read_be64(bytes + 36);
    h.senderTime3 = read_be64(bytes + 44);
    h.senderTime4 = read_be64(bytes + 52);
    h.senderTime5 = read_be64(bytes + 60);
    return h;
}

StreamCheck validate_screen_stream_header(const ScreenStreamHeader& h) {
    if (h.magic != kScreenStreamMagic) return StreamCheck::BadMagic;
    if (h.encodedWidth <= 0) return StreamCheck::BadEncodedWidth;
    if (h.encodedHeight <= 0) return StreamCheck::BadEncodedHeight;
    if (h.payloadLength > kMaxScreenPayloadBytes) return StreamCheck::PayloadTooLong;
    if (h.type == kScreenTypeWholeFrame) {
        if (h.payloadLength < 1) return StreamCheck::EmptyPayload;
    } else if (h.type >= kScreenTypeFirstPart && h.type <= kScreenTypeLastPart) {
        // Empty is an error for types 3 to 5 only; from type 6 on it is the mark that is_skip_part
        // looks for.
        if (h.payloadLength == 0 && h.type < 6) return StreamCheck::EmptyPayload;
    } else {
        return StreamCheck::BadType;
    }
    // A picture never exceeds its frame, so this bound holds for the JPEG of a part as well.
    if (!frame_size_allowed(h.encodedWidth, h.encodedHeight)) return StreamCheck::FrameTooLarge;
    return StreamCheck::Ok;
}

// Each size is the end of the last field parse_split_part_header reads for that type, such as 28 +
// 4 = 32 for type 3 and 84 + 4 = 88 for type 9. Change both together, or the parser reads past the
// bytes received.
std::size_t split_part_header_size(int type) {
    switch (type) {
        case 3: return 32;
        case 4: return 40;
        case 5:
        case 6: return 44;
        case 7:
        case 8: return 52;
        case 9: return 88;
        default: return 0;
    }
}

SplitPartHeader parse_split_part_header(int type, const std::uint8_t* b) {
    SplitPartHeader p;
    p.partIndex = read_i32(b);
    p.partCount = read_i32(b + 4);
    p.frameWidth = read_i32(b + 8);
    p.frameHeight = read_i32(b + 12);
    // These types send no x and no width, so y and height sit at offsets 16 and 20, where the
    // later types hold x and y.
    if (type >= 3 && type <= 6) {
        p.partX = 0;
        p.partY = read_i32(b + 16);
        p.partWidth = p.frameWidth;
        p.partHeight = read_i32(b + 20);
        p.senderMicros = read_i32(b + 24);
        p.senderCpu = read_i32(b + 28);
        if (type >= 4) {
            p.partValueC = read_i32(b + 32);
            p.sharePermille = read_i32(b + 36);
        }
        if (type >= 5) p.senderPartCount = read_i32(b + 40);
        return p;
    }
    // Every type outside 3 to 6 comes here and reads at least 52 bytes, so the type must have been
    // checked before.
    p.partX = read_i32(b + 16);
    p.partY = read_i32(b + 20);
    p.partWidth = read_i32(b + 24);
    p.partHeight = read_i32(b + 28);
    p.senderMicros = read_i32(b + 32);
    p.senderCpu = read_i32(b + 36);
    p.partValueC = read_i32(b + 40);
    p.sharePermille = read_i32(b + 44);
    p.senderPartCount = read_i32(b + 48);
    if (type == 9) {
        p.aworker = read_i32(b + 52);
        p.sendOrder = read_i32(b + 56);
        p.dispatchWait = read_i32(b + 60);
        p.waitBeforeWrite = read_i32(b + 64);
        p.writeBefore = read_i32(b + 68);
        p.prevWrite = read_i32(b + 72);
        p.writerCpu = read_i32(b + 76);
        p.senderState = read_i32(b + 80);
        p.aflags = read_i32(b + 84);
    }
    return p;
}

StreamCheck validate_split_part_header(const ScreenStreamHeader& h, const SplitPartHeader& p) {
    if (p.partCount < kMinSplitParts || p.partCount > kMaxSplitParts) return StreamCheck::BadPartCount;
    if (p.partIndex < 0 || p.partIndex >= p.partCount) return StreamCheck::BadPartIndex;
    if (p.frameWidth < 1 || p.frameHeight < 1) return StreamCheck::BadFrameSize;
    if (p.partX < 0 || p.partY < 0) return StreamCheck::BadPartOrigin;
    if (p.partWidth < 1 || p.partHeight < 1) return StreamCheck::BadPartSize;
    // 64-bit sums: a hostile origin near INT32_MAX must not wrap into range.
    if (static_cast<std::int64_t>(p.partX) + p.partWidth > p.frameWidth ||
        static_cast<std::int64_t>(p.partY) + p.partHeight > p.frameHeight)
        return StreamCheck::PartOutsideFrame;
    // Types up to 7 must be encoded at exactly the size of their rectangle. Types 8 and 9 may be
    // smaller and are enlarged after decoding: 540 x 300 for a 1080 x 600 part passes, 1081 x 600
    // does not.
    if (h.type <= 7) {
        if (h.encodedWidth != p.partWidth || h.encodedHeight != p.partHeight) return StreamCheck::EncodedSizeMismatch;
    } else if (h.encodedWidth > p.partWidth || h.encodedHeight > p.partHeight) {
        return StreamCheck::EncodedSizeMismatch;
    }
    // The main header bounds only the encoded picture, so a small part could still name a huge
    // frame; this bounds the frame itself.
    if (!frame_size_allowed(p.frameWidth, p.frameHeight)) return StreamCheck::FrameTooLarge;
    return StreamCheck::Ok;
}

bool is_skip_part(const ScreenStreamHeader& h) { return h.type >= 6 && h.type <= 9 && h.payloadLength == 0; }
