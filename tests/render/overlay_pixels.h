#pragma once
// A small BGRA picture for the overlay tests, with pixel access and comparisons.
#include <cstdint>
#include <vector>

struct TestPicture {
    int width;
    int height;
    int stride;
    std::vector<std::uint8_t> bytes;

    TestPicture(int w, int h, std::uint8_t fill = 0, int padding = 0)
        : width(w),
          height(h),
          stride(w * 4 + padding),
          bytes(static_cast<std::size_t>(stride) * static_cast<std::size_t>(h), fill) {}

    std::uint8_t* data() { return bytes.data(); }
    const std::uint8_t* at(int x, int y) const {
        return bytes.data() + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * 4;
    }
    std::uint32_t pixel(int x, int y) const {
        const std::uint8_t* p = at(x, y);
        return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }
    // Pixels inside the rectangle that differ from the value.
    int count_not(int x0, int y0, int x1, int y1, std::uint32_t value) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += pixel(x, y) != value;
        return n;
    }
};

// Pixels of the rectangle where want is not 0 (its text) and got differs.
inline int ink_mismatches(const TestPicture& got, const TestPicture& want, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += (want.pixel(x, y) != 0 && got.pixel(x, y) != want.pixel(x, y)) ? 1 : 0;
    return n;
}

inline std::uint32_t bgra(int b, int g, int r, int a) {
    return static_cast<std::uint32_t>(b) | (static_cast<std::uint32_t>(g) << 8) |
           (static_cast<std::uint32_t>(r) << 16) | (static_cast<std::uint32_t>(a) << 24);
}
