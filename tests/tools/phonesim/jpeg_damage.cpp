#include "tests/tools/phonesim/jpeg_damage.h"

#include <functional>

#include "tests/tools/phonesim/hostile_jpegs.h"
#include "tests/tools/phonesim/idle_scans.h"
#include "tests/tools/phonesim/zdm2_writer.h"

namespace phonesim {

namespace {

constexpr std::size_t kHeaderBytes = 68;
constexpr std::size_t kPayloadLengthOffset = 16;
constexpr std::size_t kTypeOffset = 4;
constexpr std::size_t kWidthOffset = 8;
constexpr std::size_t kHeightOffset = 12;
// The library's limit: the most a JPEG that decodes may have.
constexpr int kSlowJpegScans = 500;

std::uint32_t get_u32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) << 24 | static_cast<std::uint32_t>(bytes[at + 1]) << 16 |
           static_cast<std::uint32_t>(bytes[at + 2]) << 8 | bytes[at + 3];
}

}  // namespace

bool parse_jpeg_damage(const std::string& name, JpegDamage& out) {
    for (JpegDamage d : jpeg_damages()) {
        if (name != jpeg_damage_name(d)) continue;
        out = d;
        return true;
    }
    return false;
}

const char* jpeg_damage_name(JpegDamage damage) {
    switch (damage) {
        case JpegDamage::HuffmanByte: return "huffman";
        case JpegDamage::CutTo30Percent: return "cut30";
        case JpegDamage::CutTo60Percent: return "cut60";
        case JpegDamage::ManyScans: return "scans";
    }
    return "?";
}

std::vector<JpegDamage> jpeg_damages() {
    return {JpegDamage::HuffmanByte, JpegDamage::CutTo30Percent, JpegDamage::CutTo60Percent, JpegDamage::ManyScans};
}

bool damage_jpeg(std::vector<std::uint8_t>& jpeg, JpegDamage damage, int scans) {
    if (damage == JpegDamage::ManyScans) return add_idle_scans(jpeg, scans);
    if (damage == JpegDamage::CutTo30Percent || damage == JpegDamage::CutTo60Percent) {
        const std::size_t percent = damage == JpegDamage::CutTo30Percent ? 30 : 60;
        jpeg.resize(jpeg.size() * percent / 100);
        return !jpeg.empty();
    }
    // The first code count of the first Huffman table (marker FF C4, two length bytes, the table's
    // class and number, then sixteen counts): counting far more codes than the table holds.
    for (std::size_t i = 0; i + 5 < jpeg.size(); ++i) {
        if (jpeg[i] != 0xFF || jpeg[i + 1] != 0xC4) continue;
        jpeg[i + 5] = 0xFF;
        return true;
    }
    return false;
}

namespace {

// The JPEG of one screen-stream message through `change` (given the JPEG's size), its payload
// length made to follow; false for a message without a JPEG or when the change fails.
bool change_message_jpeg(std::vector<std::uint8_t>& message,
                         const std::function<bool(std::vector<std::uint8_t>&, int, int)>& change) {
    if (message.size() < kHeaderBytes) return false;
    const auto type = static_cast<int>(get_u32(message, kTypeOffset));
    const std::size_t start = kHeaderBytes + static_cast<std::size_t>(part_header_bytes(type));
    if (message.size() <= start || get_u32(message, kPayloadLengthOffset) != message.size() - start) return false;
    std::vector<std::uint8_t> jpeg(message.begin() + static_cast<std::ptrdiff_t>(start), message.end());
    if (!change(jpeg, static_cast<int>(get_u32(message, kWidthOffset)),
                static_cast<int>(get_u32(message, kHeightOffset))))
        return false;
    message.resize(start);
    message.insert(message.end(), jpeg.begin(), jpeg.end());
    std::vector<std::uint8_t> length;
    put_u32(length, static_cast<std::uint32_t>(jpeg.size()));
    for (std::size_t b = 0; b < 4; ++b) message[kPayloadLengthOffset + b] = length[b];
    return true;
}

}  // namespace

bool damage_message_jpeg(std::vector<std::uint8_t>& message, JpegDamage damage, int scans) {
    return change_message_jpeg(message, [&](std::vector<std::uint8_t>& jpeg, int, int) {
        return damage_jpeg(jpeg, damage, scans);
    });
}

bool slow_message_jpeg(std::vector<std::uint8_t>& message, std::size_t maxBytes) {
    return change_message_jpeg(message, [&](std::vector<std::uint8_t>& jpeg, int width, int height) {
        jpeg = restart_marker_scans_jpeg(JpegCoding::Arithmetic, width, height, 3, false, kSlowJpegScans, maxBytes);
        return !jpeg.empty();
    });
}

}  // namespace phonesim
