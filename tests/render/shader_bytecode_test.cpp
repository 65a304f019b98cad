// The bytecode built into the program carries the checksum a Direct3D runtime insists on.
#include <gtest/gtest.h>

#include <vector>

#include "assets/picture_ps.h"
#include "assets/picture_vs.h"
#include "assets/tools/dxbc_checksum.h"

namespace {

TEST(BuiltInShaders, CarryAValidContainerChecksum) {
    EXPECT_TRUE(dxbc::checksum_matches(kPictureVertexShader, sizeof(kPictureVertexShader)));
    EXPECT_TRUE(dxbc::checksum_matches(kPicturePixelShader, sizeof(kPicturePixelShader)));
}

TEST(BuiltInShaders, AnyChangedByteBreaksTheChecksum) {
    std::vector<std::uint8_t> blob(kPicturePixelShader, kPicturePixelShader + sizeof(kPicturePixelShader));
    blob[blob.size() / 2] ^= 0x01;
    EXPECT_FALSE(dxbc::checksum_matches(blob.data(), blob.size()));
    EXPECT_FALSE(dxbc::checksum_matches(blob.data(), 20));
}

}  // namespace
