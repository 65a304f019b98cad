/*
 * Computes a container's checksum and compares it with the one stored in its header.
 * checksum_matches() tests size and magic first, then has checksum() run md5_block() over each
 * full 64-byte block and over one or two padded ones built from the remainder. The four state
 * words carry the result from block to block, so blocks must be fed in order. Nothing is allocated
 * or kept between calls.
 */
#pragma once
// The checksum that a Direct3D runtime checks before it accepts shader bytecode: MD5 rounds over
// everything after the 20-byte header, with the container's own final-block layout. The build
// checks every compiled blob with it, so bytecode made under Wine is also accepted on Windows.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace dxbc {

// c must stay within 1 to 31, as in the table below: with 0 the right shift would be by 32, which
// is undefined.
inline std::uint32_t rotl(std::uint32_t x, int c) { return (x << c) | (x >> (32 - c)); }

inline void md5_block(std::uint32_t state[4], const std::uint8_t block[64]) {
    static const std::uint32_t k[64] = {0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a,
                                        0xa8304613, 0xfd469501, 0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be,
                                        0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821, 0xf61e2562, 0xc040b340,
                                        0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
                                        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8,
                                        0x676f02d9, 0x8d2a4c8a, 0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c,
                                        0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70, 0x289b7ec6, 0xeaa127fa,
                                        0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
                                        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92,
                                        0xffeff47d, 0x85845dd1, 0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1,
                                        0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    static const int r[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                              14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                              4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};
    std::uint32_t w[16];
    for (int i = 0; i < 16; ++i) {
        // Words are read low byte first whatever the host's byte order. Each byte is widened
        // before its shift, since shifting a promoted int left by 24 could reach the sign bit.
        w[i] = static_cast<std::uint32_t>(block[i * 4]) | (static_cast<std::uint32_t>(block[i * 4 + 1]) << 8) |
               (static_cast<std::uint32_t>(block[i * 4 + 2]) << 16) |
               (static_cast<std::uint32_t>(block[i * 4 + 3]) << 24);
    }
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (int i = 0; i < 64; ++i) {
        std::uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            // Each round visits all 16 words in its own order: here i = 16, 17, 18 give words 1,
            // 6, 11. The next round starts at 5, 8, 11 and the last at 0, 7, 14.
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        // The old d is saved before the shuffle overwrites it. The new b still needs the old a, so
        // a is assigned last.
        const std::uint32_t next = d;
        d = c;
        c = b;
        b = b + rotl(a + f + k[i] + w[g], r[i]);
        a = next;
    }
    // Adding to the incoming state, not replacing it, chains this block to those before it.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

inline void put32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Fills out[16] with the checksum of a whole container (header included); false when too short.
inline bool checksum(const std::uint8_t* blob, std::size_t size, std::uint8_t out[16]) {
    constexpr std::size_t kSkipped = 20;  // magic and the checksum itself
    if (size <= kSkipped) return false;
    const std::uint8_t* data = blob + kSkipped;
    const std::size_t length = size - kSkipped;
    std::uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    // Length rounded down to full blocks: 100 bytes give whole = 64 and rest = 36.
    const std::size_t whole = length - length % 64;
    for (std::size_t i = 0; i < whole; i += 64) md5_block(state, data + i);
    const std::size_t rest = length - whole;
    // Only the low 32 bits of the bit count are kept, so it wraps from 512 MiB of data upwards.
    const std::uint32_t bits = static_cast<std::uint32_t>(length * 8);
    std::uint8_t block[64] = {};
    // A single final block needs 4 bytes for the count, the data, the 0x80 marker and 4 closing
    // bytes. With rest = 55 the marker lands at offset 59, just before the closing word; 56 would
    // collide with it, so the tail then gets a block of its own.
    if (rest >= 56) {
        std::memcpy(block, data + whole, rest);
        block[rest] = 0x80;
        md5_block(state, block);
        // Clears the tail already hashed, so the second block holds only the two length words and
        // zeros.
        std::memset(block, 0, sizeof block);
        put32(block, bits);
        put32(block + 60, (bits >> 2) | 1);
    } else {
        // Standard MD5 ends with a 64-bit count; here the count leads the block and moves the data
        // up by 4 bytes. For 100 bytes it is 800, and the closing word is (800 >> 2) | 1 = 201.
        put32(block, bits);
        std::memcpy(block + 4, data + whole, rest);
        block[4 + rest] = 0x80;
        put32(block + 60, (bits >> 2) | 1);
    }
    md5_block(state, block);
    for (int i = 0; i < 4; ++i) put32(out + i * 4, state[i]);
    return true;
}

inline bool checksum_matches(const std::uint8_t* blob, std::size_t size) {
    std::uint8_t sum[16];
    // The order matters: the size test comes first so that the magic and the 16 stored bytes at
    // offset 4 can be read without running past a short blob.
    return size > 20 && std::memcmp(blob, "DXBC", 4) == 0 && checksum(blob, size, sum) &&
           std::memcmp(sum, blob + 4, 16) == 0;
}

}  // namespace dxbc
