/*
 * Draws lines of text into a 32-bit bitmap in memory through GDI. begin() makes the device
 * context, bitmap and font as one set, measure() and draw() work on that set, bitmap() hands out
 * its pixels, and end() frees it. A non-null dc_ marks the set as present, so a successful begin()
 * has to come first.
 */
#include "render/panel_text_gdi.h"

#include <cstring>

#include "app/shared/top_down_dib_win32.h"

namespace {

constexpr int kFontHeight = -14;  // character height 14
// Most panel texts are Chinese (status messages, mode names): a face with Chinese glyphs as well as
// Latin ones, so they are never drawn as empty boxes.
constexpr wchar_t kFontFace[] = L"Microsoft YaHei UI";
constexpr COLORREF kTextColour = RGB(226, 184, 75);

// char16_t and wchar_t are both 16 bits wide on Windows, so the pointer is reinterpreted without
// converting the text.
const wchar_t* wide(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

}  // namespace

bool PanelTextRasterizerGdi::begin(int width, int height) {
    end();
    dc_ = CreateCompatibleDC(nullptr);
    if (dc_ == nullptr) return false;
    bitmap_ = create_top_down_dib(dc_, width, height, &bits_);
    font_ = CreateFontW(kFontHeight, 0, 0, 0, FW_SEMIBOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                        CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, kFontFace);
    if (bitmap_ == nullptr || bits_ == nullptr || font_ == nullptr) {
        end();
        return false;
    }
    // Zero bytes leave black with alpha 0 wherever no text is drawn.
    std::memset(bits_, 0, static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4u);
    oldBitmap_ = SelectObject(dc_, bitmap_);
    oldFont_ = SelectObject(dc_, font_);
    SetBkMode(dc_, TRANSPARENT);
    SetTextColor(dc_, kTextColour);
    return true;
}

TextExtent PanelTextRasterizerGdi::measure(const std::u16string& line) {
    SIZE size{};
    if (dc_ == nullptr || !GetTextExtentPoint32W(dc_, wide(line), static_cast<int>(line.size()), &size)) return {};
    return TextExtent{static_cast<int>(size.cx), static_cast<int>(size.cy)};
}

void PanelTextRasterizerGdi::draw(const std::u16string& line, int left, int top, int right, int bottom) {
    if (dc_ == nullptr) return;
    RECT rect{left, top, right, bottom};
    // DT_NOPREFIX draws an ampersand as itself instead of underlining the letter after it.
    DrawTextW(dc_, wide(line), static_cast<int>(line.size()), &rect,
              DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_LEFT);
}

const std::uint8_t* PanelTextRasterizerGdi::bitmap() const {
    if (dc_ == nullptr) return nullptr;
    GdiFlush();  // GDI may batch drawing into the section
    return static_cast<const std::uint8_t*>(bits_);
}

void PanelTextRasterizerGdi::end() {
    if (dc_ != nullptr) {
        // A bitmap or font must not be deleted while selected into a context, so the old objects
        // go back first. They are null when begin() failed before selecting.
        if (oldFont_ != nullptr) SelectObject(dc_, oldFont_);
        if (oldBitmap_ != nullptr) SelectObject(dc_, oldBitmap_);
    }
    if (font_ != nullptr) DeleteObject(font_);
    if (bitmap_ != nullptr) DeleteObject(bitmap_);
    if (dc_ != nullptr) DeleteDC(dc_);
    // bits_ belongs to the bitmap and goes with it; the cleared members let end() run again
    // without harm.
    dc_ = nullptr;
    bitmap_ = nullptr;
    oldBitmap_ = nullptr;
    font_ = nullptr;
    oldFont_ = nullptr;
    bits_ = nullptr;
}
