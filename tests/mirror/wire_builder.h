/*
 * Builds byte vectors for tests by appending integers, most significant byte first. The wider and
 * signed appends all end in u32(), and each returns the builder, so calls chain in field order.
 */
#pragma once
// Hand-built screen-stream bytes for the format tables (field by field, big-endian).
#include <cstdint>
#include <initializer_list>
#include <vector>

struct WireBytes {
    std::vector<std::uint8_t> bytes;
    WireBytes& u32(std::uint32_t v) {
        // The highest byte goes first: 0x01020304 is appended as 01 02 03 04.
        for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<std::uint8_t>(v >> s));
        return *this;
    }
    WireBytes& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
    WireBytes& i64(std::int64_t v) {
        const auto b = static_cast<std::uint64_t>(v);
        return u32(static_cast<std::uint32_t>(b >> 32)).u32(static_cast<std::uint32_t>(b));
    }
    WireBytes& i32s(std::initializer_list<std::int32_t> values) {
        for (std::int32_t v : values) i32(v);
        return *this;
    }
};

// A 68-byte header with the sender times 1..5 set to frameId + 1..5 ms.
inline std::vector<std::uint8_t> header_bytes(std::uint32_t magic, std::int32_t type, std::int32_t width,
                                              std::int32_t height, std::uint32_t payload, std::int64_t frameId = 1000) {
    WireBytes w;
    // Five 4-byte fields and the 8-byte frameId make 28 bytes; the five 8-byte times below bring
    // it to 68.
    w.u32(magic).i32(type).i32(width).i32(height).u32(payload).i64(frameId);
    for (int i = 1; i <= 5; ++i) w.i64(frameId + i * 1000000);
    return w.bytes;
}
