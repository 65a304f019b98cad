#include "tests/tools/phonesim/idle_scans.h"

#include <turbojpeg.h>

#include <algorithm>

namespace phonesim {

namespace {

constexpr std::uint8_t kMarker = 0xFF;
constexpr std::uint8_t kSof2 = 0xC2;  // progressive frame header
constexpr std::uint8_t kDht = 0xC4;
constexpr std::uint8_t kSos = 0xDA;
constexpr std::uint8_t kEoi = 0xD9;
// The Huffman table the idle scans use: AC class, a slot the transform leaves free.
constexpr std::uint8_t kIdleTable = 0x13;
constexpr int kLongestEobRun = 14;  // EOB14: runs of up to 32767 blocks
constexpr int kEobCodeBits = 4;     // EOB0..EOB14 as 4-bit codes 0..14

// Entropy-coded bits, most significant first, with a 0 byte stuffed after each 0xFF.
class BitWriter {
public:
    explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
    void put(std::uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            byte_ = static_cast<std::uint8_t>(byte_ << 1 | (value >> i & 1));
            if (++filled_ < 8) continue;
            out_.push_back(byte_);
            if (byte_ == kMarker) out_.push_back(0);
            byte_ = 0;
            filled_ = 0;
        }
    }
    void pad() {  // with 1 bits, as the format asks
        while (filled_ != 0) put(1, 1);
    }

private:
    std::vector<std::uint8_t>& out_;
    std::uint8_t byte_ = 0;
    int filled_ = 0;
};

struct FirstComponent {
    std::uint8_t id = 0;
    long long blocks = 0;  // 8x8 blocks of the component: what a scan of it alone covers
};

bool to_progressive(std::vector<std::uint8_t>& jpeg) {
    tjhandle transformer = tjInitTransform();
    if (!transformer) return false;
    tjtransform transform{};
    transform.op = TJXOP_NONE;
    transform.options = TJXOPT_PROGRESSIVE;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const bool ok = tjTransform(transformer, jpeg.data(), static_cast<unsigned long>(jpeg.size()), 1, &out, &size,
                                &transform, 0) == 0;
    if (ok) jpeg.assign(out, out + size);
    tjFree(out);
    tjDestroy(transformer);
    return ok;
}

// From the progressive frame header: the first component and the blocks it has.
bool first_component(const std::vector<std::uint8_t>& jpeg, FirstComponent& out) {
    std::size_t at = 2;  // after SOI
    while (at + 4 <= jpeg.size() && jpeg[at] == kMarker) {
        const std::size_t length = static_cast<std::size_t>(jpeg[at + 2]) << 8 | jpeg[at + 3];
        if (jpeg[at + 1] != kSof2) {
            at += 2 + length;
            continue;
        }
        const std::uint8_t* sof = jpeg.data() + at + 4;  // precision, height, width, count, components
        if (at + 2 + length > jpeg.size() || length < 8 || length < 8 + 3 * static_cast<std::size_t>(sof[5]))
            return false;
        const int height = sof[1] << 8 | sof[2];
        const int width = sof[3] << 8 | sof[4];
        int maxH = 1;
        int maxV = 1;
        for (int c = 0; c < sof[5]; ++c) {
            maxH = std::max(maxH, sof[7 + 3 * c] >> 4);
            maxV = std::max(maxV, sof[7 + 3 * c] & 15);
        }
        const int h = sof[7] >> 4;
        const int v = sof[7] & 15;
        const long long columns = (static_cast<long long>(width) * h + maxH * 8 - 1) / (maxH * 8);
        const long long rows = (static_cast<long long>(height) * v + maxV * 8 - 1) / (maxV * 8);
        out.id = sof[6];
        out.blocks = columns * rows;
        return out.blocks > 0;
    }
    return false;
}

// Codes EOB0..EOB14, one per run length class.
std::vector<std::uint8_t> idle_table() {
    std::vector<std::uint8_t> dht = {kMarker, kDht, 0, 0, kIdleTable};
    for (int bits = 1; bits <= 16; ++bits) dht.push_back(bits == kEobCodeBits ? kLongestEobRun + 1 : 0);
    for (int r = 0; r <= kLongestEobRun; ++r) dht.push_back(static_cast<std::uint8_t>(r << 4));
    dht[2] = static_cast<std::uint8_t>((dht.size() - 2) >> 8);
    dht[3] = static_cast<std::uint8_t>(dht.size() - 2);
    return dht;
}

// An AC scan of coefficients 1..63 at full precision that ends every block at once: the
// coefficients stay as the earlier scans left them.
void put_idle_scan(std::vector<std::uint8_t>& out, const FirstComponent& c) {
    const std::uint8_t sos[] = {kMarker, kSos, 0, 8, 1, c.id, kIdleTable & 0x0F, 1, 63, 0};
    out.insert(out.end(), sos, sos + sizeof sos);
    BitWriter bits(out);
    for (long long left = c.blocks; left > 0;) {
        const long long run = std::min(left, (2LL << kLongestEobRun) - 1);
        int r = 0;
        while ((2LL << r) <= run) ++r;
        bits.put(static_cast<std::uint32_t>(r), kEobCodeBits);
        bits.put(static_cast<std::uint32_t>(run - (1LL << r)), r);
        left -= run;
    }
    bits.pad();
}

}  // namespace

bool add_idle_scans(std::vector<std::uint8_t>& jpeg, int scans) {
    FirstComponent component;
    if (!to_progressive(jpeg) || !first_component(jpeg, component)) return false;
    if (jpeg.size() < 2 || jpeg[jpeg.size() - 2] != kMarker || jpeg.back() != kEoi) return false;
    std::vector<std::uint8_t> tail = idle_table();
    for (int s = 0; s < scans; ++s) put_idle_scan(tail, component);
    jpeg.insert(jpeg.end() - 2, tail.begin(), tail.end());
    return true;
}

}  // namespace phonesim
