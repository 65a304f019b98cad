#include "mirror/jpeg_scan_count.h"

#include <cstring>

namespace {

constexpr std::uint8_t kMarker = 0xFF;
constexpr std::uint8_t kStuffed = 0x00;  // a 0xFF byte of entropy-coded data
constexpr std::uint8_t kTem = 0x01;
constexpr std::uint8_t kRst0 = 0xD0;
constexpr std::uint8_t kRst7 = 0xD7;
constexpr std::uint8_t kSoi = 0xD8;
constexpr std::uint8_t kEoi = 0xD9;
constexpr std::uint8_t kSos = 0xDA;

// Markers without a length.
bool standalone(std::uint8_t code) {
    return code == kStuffed || code == kTem || (code >= kRst0 && code <= kRst7) || code == kSoi;
}

}  // namespace

std::size_t count_jpeg_scans(const std::uint8_t* jpeg, std::size_t size) {
    std::size_t scans = 0;
    std::size_t at = 0;
    while (at < size) {
        const void* found = std::memchr(jpeg + at, kMarker, size - at);
        if (!found) break;
        at = static_cast<std::size_t>(static_cast<const std::uint8_t*>(found) - jpeg) + 1;
        while (at < size && jpeg[at] == kMarker) ++at;  // fill bytes
        if (at >= size) break;
        const std::uint8_t code = jpeg[at++];
        if (code == kEoi) break;
        if (standalone(code)) continue;
        if (size - at < 2) break;
        if (code == kSos) ++scans;
        // The length counts its own two bytes; a scan's entropy-coded data follows its segment.
        at += static_cast<std::size_t>(jpeg[at]) << 8 | jpeg[at + 1];
    }
    return scans;
}
