// The sprites built into the program: PNG, 8-bit RGBA, at the natural sizes the pet is drawn from.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Reads four bytes with the highest first, as PNG stores its numbers. The caller must make sure
// that at + 3 lies inside the vector.
std::uint32_t big_endian(const std::vector<unsigned char>& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
           b[at + 3];
}

TEST(PetSpriteFiles, AreRgbaPngsOfTheirNaturalSizes) {
    // The row number is the number in the file name, so the order of the rows matters.
    const std::uint32_t sizes[5][2] = {{595, 435}, {609, 494}, {652, 474}, {696, 423}, {721, 579}};
    for (int i = 0; i < 5; ++i) {
        const std::string path = std::string(ZANDREL_PET_SPRITE_DIR) + "/pet_sprite_" + std::to_string(i) + ".png";
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path;
        const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // 33 bytes hold the 8-byte signature and the whole IHDR chunk: length 4, type 4, data 13
        // and checksum 4. The assertion stops the test before the fixed offsets below could read
        // past the end.
        ASSERT_GE(bytes.size(), 33u) << path;
        const std::string signature(bytes.begin(), bytes.begin() + 8);
        EXPECT_EQ(signature, std::string("\x89PNG\r\n\x1a\n", 8)) << path;
        EXPECT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "IHDR") << path;
        EXPECT_EQ(big_endian(bytes, 16), sizes[i][0]) << path;
        EXPECT_EQ(big_endian(bytes, 20), sizes[i][1]) << path;
        EXPECT_EQ(bytes[24], 8) << path << ": 8 bits per channel";
        EXPECT_EQ(bytes[25], 6) << path << ": colour with alpha";
    }
}

}  // namespace
