/*
 * Writes progressive JPEG streams byte by byte to exercise a decoder with many scans that carry
 * next to no data. A shared step lays down the tables and the frame header, then the public
 * functions append scan headers, some with markers between them, and close with EOI. No picture is
 * encoded, so the bytes depend on the arguments alone.
 */
#include "tests/tools/phonesim/hostile_jpegs.h"

namespace phonesim {

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kMarker = 0xFF;
constexpr std::uint8_t kSoi = 0xD8;
constexpr std::uint8_t kEoi = 0xD9;
constexpr std::uint8_t kSofHuffman = 0xC2;  // progressive
constexpr std::uint8_t kSofArithmetic = 0xCA;
constexpr std::uint8_t kDht = 0xC4;
constexpr std::uint8_t kDqt = 0xDB;
constexpr std::uint8_t kDri = 0xDD;
constexpr std::uint8_t kSos = 0xDA;
constexpr std::uint8_t kRst0 = 0xD0;
constexpr std::uint8_t kNoKind = 0x02;  // below the frame markers

// JPEG numbers are big-endian: 720 is 0x02D0 and goes out as 02 D0.
std::uint8_t high(int v) { return static_cast<std::uint8_t>(v >> 8); }
std::uint8_t low(int v) { return static_cast<std::uint8_t>(v); }

void segment(Bytes& out, std::uint8_t code, const Bytes& payload) {
    // The length counts its own two bytes but not the marker, so the 65-byte quantisation table is
    // written with 67.
    const int length = static_cast<int>(payload.size()) + 2;
    out.insert(out.end(), {kMarker, code, high(length), low(length)});
    out.insert(out.end(), payload.begin(), payload.end());
}

// SOI, a quantisation table of 1s, the frame, for Huffman coding tables whose one 1-bit code, the
// all-zero one, is the symbol that costs the decoder most (a DC difference of 0, an AC coefficient
// of size 1: a block of zero bits decodes into 63 of them), and restarts every restartBlocks MCUs.
Bytes header(JpegCoding coding, int width, int height, int components, int restartBlocks) {
    Bytes out = {kMarker, kSoi};
    Bytes table = {0};
    table.insert(table.end(), 64, 1);
    segment(out, kDqt, table);
    Bytes frame = {8, high(height), low(height), high(width), low(width), static_cast<std::uint8_t>(components)};
    // Sampling 0x11 for each component makes an interleaved MCU hold one block of each.
    for (int c = 1; c <= components; ++c) frame.insert(frame.end(), {static_cast<std::uint8_t>(c), 0x11, 0});
    segment(out, coding == JpegCoding::Huffman ? kSofHuffman : kSofArithmetic, frame);
    if (coding == JpegCoding::Huffman) {
        // The high four bits choose DC (0) or AC (1). The 1 after them counts the 1-bit codes, and
        // fifteen zeros leave the longer lengths empty.
        for (const std::uint8_t classAndId : {0x00, 0x10}) {
            Bytes dht = {classAndId, 1};
            dht.insert(dht.end(), 15, 0);
            dht.push_back(classAndId == 0x00 ? 0x00 : 0x01);
            segment(out, kDht, dht);
        }
    }
    if (restartBlocks > 0) segment(out, kDri, {high(restartBlocks), low(restartBlocks)});
    return out;
}

void dc_scan(Bytes& out, int components) {
    Bytes sos = {static_cast<std::uint8_t>(components)};
    for (int c = 1; c <= components; ++c) sos.insert(sos.end(), {static_cast<std::uint8_t>(c), 0x00});
    sos.insert(sos.end(), {0, 0, 0});
    segment(out, kSos, sos);
}

// A progressive AC scan may hold only one component, so this names component 1 whatever the
// picture has.
void ac_scan(Bytes& out) { segment(out, kSos, {1, 1, 0x00, 1, 63, 0}); }

std::size_t blocks(int width, int height) {
    // Partial blocks at the edges count as whole: a width of 721 gives 91 columns.
    return static_cast<std::size_t>((width + 7) / 8) * static_cast<std::size_t>((height + 7) / 8);
}

}  // namespace

std::vector<std::uint8_t> empty_scans_jpeg(JpegCoding coding, int width, int height, int components, int scans,
                                           int restartBlocks) {
    Bytes out = header(coding, width, height, components, restartBlocks);
    dc_scan(out, components);
    // The DC scan counts as the first, so 5 scans are one DC and four AC scans.
    for (int s = 1; s < scans; ++s) ac_scan(out);
    out.insert(out.end(), {kMarker, kEoi});
    return out;
}

std::vector<std::uint8_t> restart_marker_scans_jpeg(JpegCoding coding, int width, int height, int components,
                                                    bool acScans, int scans, std::size_t maxBytes) {
    Bytes out = header(coding, width, height, components, 1);
    const std::size_t mcus = blocks(width, height);  // one block per MCU: sampled alike, or one component
    const std::size_t perScan = 6 + 2 * static_cast<std::size_t>(components) + 2 * (mcus - 1);
    for (int s = 0; s < scans && out.size() + perScan + 2 <= maxBytes; ++s) {
        if (s == 0 || !acScans) dc_scan(out, components);
        else ac_scan(out);
        // Markers stand between MCUs, so four MCUs get RST0 to RST2. The number wraps after RST7,
        // as the format requires.
        for (std::size_t m = 0; m + 1 < mcus; ++m)
            out.insert(out.end(), {kMarker, static_cast<std::uint8_t>(kRst0 + (m & 7))});
    }
    out.insert(out.end(), {kMarker, kEoi});
    return out;
}

std::vector<std::uint8_t> scans_behind_restart_recovery_jpeg(int width, int height, int hidden) {
    Bytes out = header(JpegCoding::Huffman, width, height, 1, 1);
    dc_scan(out, 1);
    Bytes behind;
    for (int s = 0; s < hidden; ++s) ac_scan(behind);
    // Each hidden scan takes 10 bytes, so three of them give 32, written as 00 20; the two length
    // bytes count themselves.
    const int skipped = static_cast<int>(behind.size()) + 2;  // the bytes a length there would skip
    out.insert(out.end(), {kMarker, kNoKind, high(skipped), low(skipped)});
    out.insert(out.end(), behind.begin(), behind.end());
    out.insert(out.end(), {kMarker, kEoi});
    return out;
}

}  // namespace phonesim
