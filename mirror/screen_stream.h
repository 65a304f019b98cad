#pragma once
// The "ZDM2" screen stream: message header, split-part sub-headers and their validation. Pure
// parsing over byte arrays; the receiver does the reading.
#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr std::uint32_t kScreenStreamMagic = 0x5A444D32u;  // "ZDM2"
inline constexpr std::size_t kScreenStreamHeaderSize = 68;
inline constexpr std::uint32_t kMaxScreenPayloadBytes = 20u * 1024u * 1024u;
inline constexpr int kScreenTypeWholeFrame = 2;
inline constexpr int kScreenTypeFirstPart = 3;
inline constexpr int kScreenTypeLastPart = 9;
inline constexpr int kMinSplitParts = 2;
inline constexpr int kMaxSplitParts = 24;
inline constexpr std::size_t kMaxSplitPartHeaderSize = 88;

// Frame sizes accepted from the wire: anything larger would only serve to make us allocate.
inline constexpr std::int64_t kMaxFrameSide = 16384;
inline constexpr std::int64_t kMaxFramePixels = 64ll * 1024 * 1024;

std::uint32_t read_be32(const std::uint8_t* bytes);
std::int64_t read_be64(const std::uint8_t* bytes);

struct ScreenStreamHeader {
    std::uint32_t magic = 0;
    std::int32_t type = 0;
    std::int32_t encodedWidth = 0;
    std::int32_t encodedHeight = 0;
    std::uint32_t payloadLength = 0;
    std::int64_t frameId = 0;
    std::int64_t senderTime1 = 0;
    std::int64_t senderTime2 = 0;
    std::int64_t senderTime3 = 0;
    std::int64_t senderTime4 = 0;
    std::int64_t senderTime5 = 0;
};

struct SplitPartHeader {
    std::int32_t partIndex = 0;
    std::int32_t partCount = 0;
    std::int32_t frameWidth = 0;
    std::int32_t frameHeight = 0;
    std::int32_t partX = 0;
    std::int32_t partY = 0;
    std::int32_t partWidth = 0;
    std::int32_t partHeight = 0;
    std::int32_t senderMicros = 0;
    std::int32_t senderCpu = 0;
    std::int32_t partValueC = 0;
    std::int32_t sharePermille = 0;
    std::int32_t senderPartCount = 0;
    // Sender diagnostics of type 9, carried and never interpreted.
    std::int32_t aworker = -1;
    std::int32_t sendOrder = -1;
    std::int32_t dispatchWait = 0;
    std::int32_t waitBeforeWrite = 0;
    std::int32_t writeBefore = 0;
    std::int32_t prevWrite = 0;
    std::int32_t writerCpu = -1;
    std::int32_t senderState = 0;
    std::int32_t aflags = 0;
};

enum class StreamCheck {
    Ok,
    BadMagic,
    BadEncodedWidth,
    BadEncodedHeight,
    PayloadTooLong,
    EmptyPayload,
    BadType,
    FrameTooLarge,
    BadPartCount,
    BadPartIndex,
    BadFrameSize,
    BadPartOrigin,
    BadPartSize,
    PartOutsideFrame,
    EncodedSizeMismatch,
};

const char* stream_check_name(StreamCheck check);

ScreenStreamHeader parse_screen_stream_header(const std::uint8_t* bytes);  // 68 bytes

// Header checks in wire order; the bound on the picture size comes last.
StreamCheck validate_screen_stream_header(const ScreenStreamHeader& header);

// Sub-header size of a part type (3..9); 0 for any other type.
std::size_t split_part_header_size(int type);

// Decodes the sub-header of the given type (split_part_header_size(type) bytes); fields the type
// does not carry keep their defaults, and for types 3 to 6 the part spans the full width.
SplitPartHeader parse_split_part_header(int type, const std::uint8_t* bytes);

StreamCheck validate_split_part_header(const ScreenStreamHeader& header, const SplitPartHeader& part);

// A part without payload (types 6 to 9): the rectangle did not change since the previous frame.
bool is_skip_part(const ScreenStreamHeader& header);
