/*
 * Copies a tightly packed picture into memory whose rows may carry padding.
 */
#include "render/frame_texture_device.h"

#include <cstring>

void copy_picture_rows(std::uint8_t* dst, std::size_t dstPitch, const std::uint8_t* src, std::size_t rowBytes,
                       int rows) {
    if (rows <= 0) return;
    if (dstPitch == rowBytes) {
        std::memcpy(dst, src, rowBytes * static_cast<std::size_t>(rows));
        return;
    }
    // With 400-byte rows and a pitch of 512, row 2 goes from offset 800 to 1024.
    for (int y = 0; y < rows; ++y) {
        std::memcpy(dst + dstPitch * static_cast<std::size_t>(y), src + rowBytes * static_cast<std::size_t>(y),
                    rowBytes);
    }
}
