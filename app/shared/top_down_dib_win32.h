#pragma once
// A 32-bit DIB section whose rows run from the top, four bytes a pixel (B, G, R, and alpha or
// unused): the memory picture that GDI text and layered windows are drawn through. Null on failure;
// the pixels at *bits.
#include <windows.h>

inline HBITMAP create_top_down_dib(HDC dc, int width, int height, void** bits) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    return CreateDIBSection(dc, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}
