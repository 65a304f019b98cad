#include "mirror/jpeg_scan_count.h"

#include <cstring>

namespace {

constexpr std::uint8_t kMarker = 0xFF;
constexpr std::uint8_t kSof0 = 0xC0;  // the first of the frame markers
constexpr std::uint8_t kRst0 = 0xD0;
constexpr std::uint8_t kRst7 = 0xD7;
constexpr std::uint8_t kSoi = 0xD8;
constexpr std::uint8_t kEoi = 0xD9;
constexpr std::uint8_t kSos = 0xDA;

// Markers libjpeg reads no length of. Below the frame markers that is a stuffed 0xFF of entropy-coded
// data, TEM, and codes of no kind: libjpeg stops at one between segments, but in a scan with restarts
// its recovery passes over it to the next marker, so the bytes after it are no length to skip.
bool standalone(std::uint8_t code) { return code < kSof0 || (code >= kRst0 && code <= kRst7) || code == kSoi; }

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
