/*
 * Turns header and part values into the bytes of one stream message. build_message appends fields
 * through the put helpers, which write big-endian, so the order of the calls is the wire layout
 * itself. The message type alone decides which part fields follow the common header, and
 * part_header_bytes states the resulting sizes separately; the two must be changed together.
 */
#include "tests/tools/phonesim/zdm2_writer.h"

namespace phonesim {

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    // Highest byte first: 0x5A444D32 goes out as 5A 44 4D 32.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void put_i64(std::vector<std::uint8_t>& out, std::int64_t value) {
    const auto bits = static_cast<std::uint64_t>(value);
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(bits >> shift));
}

namespace {
void put_i32(std::vector<std::uint8_t>& out, std::int32_t value) { put_u32(out, static_cast<std::uint32_t>(value)); }
}  // namespace

int part_header_bytes(int type) {
    // Four bytes per field written below: type 3 has 8 fields, 32 bytes; type 7 has 13, 52 bytes;
    // type 9 adds 9 diagnostics, 88 bytes.
    static const int sizes[] = {32, 40, 44, 44, 52, 52, 88};
    return type >= 3 && type <= 9 ? sizes[type - 3] : 0;
}

std::vector<std::uint8_t> build_message(const WireHeader& h, const WirePart* p,
                                        const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> out;
    // Common header plus the largest sub-header, so the appends need no reallocation.
    out.reserve(68 + 88 + payload.size());
    put_u32(out, h.magic);
    put_i32(out, h.type);
    put_i32(out, h.encodedWidth);
    put_i32(out, h.encodedHeight);
    // Written as the caller set it, not taken from payload.size().
    put_u32(out, h.payloadLength);
    put_i64(out, h.frameId);
    for (std::int64_t t : h.times) put_i64(out, t);
    // With a null part no sub-header is written, even for types 3 to 9.
    if (p && h.type >= 3 && h.type <= 9) {
        put_i32(out, p->index);
        put_i32(out, p->count);
        put_i32(out, p->frameWidth);
        put_i32(out, p->frameHeight);
        if (h.type <= 6) {
            // Bands: no column fields, the band spans the frame's width.
            put_i32(out, p->y);
            put_i32(out, p->height);
            put_i32(out, p->senderMicros);
            put_i32(out, p->senderCpu);
            if (h.type >= 4) {
                put_i32(out, p->valueC);
                put_i32(out, p->sharePermille);
            }
            if (h.type >= 5) put_i32(out, p->senderPartCount);
        } else {
            put_i32(out, p->x);
            put_i32(out, p->y);
            put_i32(out, p->width);
            put_i32(out, p->height);
            put_i32(out, p->senderMicros);
            put_i32(out, p->senderCpu);
            put_i32(out, p->valueC);
            put_i32(out, p->sharePermille);
            put_i32(out, p->senderPartCount);
            if (h.type == 9)
                for (std::int32_t d : p->diagnostics) put_i32(out, d);
        }
    }
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

}  // namespace phonesim
