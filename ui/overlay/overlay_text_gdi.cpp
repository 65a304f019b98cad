// GDI edge of the overlay font: measures and rasterises one line in a grey-scale anti-aliased
// 12-pixel bold face. Created on first use and kept for the life of the process (main thread).
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string>

#include "app/shared/top_down_dib_win32.h"
#include "ui/overlay/overlay_text_platform.h"

namespace {

// The first of these faces that the system really has; else the last resort.
constexpr const wchar_t* kPreferredFaces[] = {L"DengXian", L"\u7b49\u7ebf", L"SimHei"};
constexpr const wchar_t* kFallbackFace = L"Microsoft YaHei";
constexpr int kFontPixels = 12;

HFONT create_face(const wchar_t* face) {
    return CreateFontW(-kFontPixels, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face);
}

// GDI substitutes silently; a face counts as present when the selected font carries its name.
bool has_face(HDC dc, HFONT font, const wchar_t* face) {
    HGDIOBJ old = SelectObject(dc, font);
    wchar_t actual[LF_FACESIZE] = {};
    const int n = GetTextFaceW(dc, LF_FACESIZE, actual);
    SelectObject(dc, old);
    return n > 0 && _wcsicmp(actual, face) == 0;
}

class GdiOverlayFont final : public OverlayTextRasterizer {
public:
    GdiOverlayFont() {
        dc_ = CreateCompatibleDC(nullptr);
        if (!dc_) return;
        for (const wchar_t* face : kPreferredFaces) {
            HFONT f = create_face(face);
            if (f && has_face(dc_, f, face)) {
                font_ = f;
                break;
            }
            if (f) DeleteObject(f);
        }
        if (!font_) font_ = create_face(kFallbackFace);
        if (font_) SelectObject(dc_, font_);
    }
    GdiOverlayFont(const GdiOverlayFont&) = delete;
    GdiOverlayFont& operator=(const GdiOverlayFont&) = delete;

    bool usable() const { return dc_ && font_; }

    bool measure(std::u16string_view text, int& width, int& height) const override {
        SIZE size{};
        const std::wstring wide(text.begin(), text.end());
        if (!usable() || !GetTextExtentPoint32W(dc_, wide.c_str(), static_cast<int>(wide.size()), &size)) return false;
        width = size.cx;
        height = size.cy;
        return true;
    }

    OverlayTextBitmap rasterize(std::u16string_view text) const override {
        OverlayTextBitmap out;
        int w = 0, h = 0;
        if (text.empty() || !measure(text, w, h) || w <= 0 || h <= 0) return out;
        void* bits = nullptr;
        HBITMAP bitmap = create_top_down_dib(dc_, w, h, &bits);
        if (!bitmap || !bits) {
            if (bitmap) DeleteObject(bitmap);
            return out;
        }
        HGDIOBJ old = SelectObject(dc_, bitmap);
        SetBkMode(dc_, TRANSPARENT);
        SetTextColor(dc_, RGB(255, 255, 255));
        const std::wstring wide(text.begin(), text.end());
        TextOutW(dc_, 0, 0, wide.c_str(), static_cast<int>(wide.size()));
        GdiFlush();
        out.width = w;
        out.height = h;
        out.coverage.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
        const auto* px = static_cast<const uint8_t*>(bits);
        for (size_t i = 0; i < out.coverage.size(); ++i) {
            // White on black: every channel carries the same grey coverage.
            const uint8_t b = px[i * 4], g = px[i * 4 + 1], r = px[i * 4 + 2];
            out.coverage[i] = std::max(r, std::max(g, b));
        }
        SelectObject(dc_, old);
        DeleteObject(bitmap);
        return out;
    }

private:
    HDC dc_ = nullptr;
    HFONT font_ = nullptr;
};

}  // namespace

const OverlayTextRasterizer* platform_overlay_text_rasterizer() {
    static const GdiOverlayFont font;
    return font.usable() ? &font : nullptr;
}
