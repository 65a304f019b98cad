/*
 * Replays a popup's draw list on a GDI device context and owns the GDI objects this takes.
 * paint_popup_draw_list walks the items in order and hands each to a drawing helper, with fill
 * brushes from the brush cache and fonts looked up by index in the font set. Each helper puts back
 * what it selected, so items do not affect one another. The font set has to be created before text
 * is painted, or the text uses the font already selected in the context.
 */
#include "ui/dialogs/popup_drawing_win32.h"

namespace {

constexpr wchar_t kUiFontFace[] = L"Microsoft YaHei UI";
constexpr int kDefaultPixelsPerInch = 96;
constexpr int kPointsPerInch = 72;
// DT_NOPREFIX makes an ampersand in a caption print as itself instead of underlining the next
// letter.
constexpr UINT kPopupTextFormat = DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX;

// wchar_t is 16 bits wide on Windows, so the UTF-16 text passes without conversion. The pointer is
// good only while the string lives unchanged.
const wchar_t* wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

}  // namespace

COLORREF popup_color_ref(PopupColor color) { return RGB(color.red, color.green, color.blue); }

HBRUSH popup_color_brush(PopupColor color) { return CreateSolidBrush(popup_color_ref(color)); }

HFONT create_ui_font(int points, bool bold, DWORD quality) {
    int pixelsPerInch = kDefaultPixelsPerInch;
    if (HDC screen = GetDC(nullptr)) {
        pixelsPerInch = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
    }
    // A negative height asks for the character height without internal leading, which is what a
    // point size means. 10 points at 96 pixels per inch is 13.3, so -13.
    const int height = -MulDiv(points, pixelsPerInch, kPointsPerInch);
    return CreateFontW(height, 0, 0, 0, bold ? FW_SEMIBOLD : FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, quality, DEFAULT_PITCH | FF_SWISS, kUiFontFace);
}

void stroke_round_rect(HDC dc, const RECT& rect, int corner, PopupColor color, int width) {
    HPEN pen = CreatePen(PS_SOLID, width, popup_color_ref(color));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(HOLLOW_BRUSH));
    RoundRect(dc, rect.left, rect.top, rect.right, rect.bottom, corner, corner);
    // The pen must be out of the context before DeleteObject, as GDI does not delete a selected
    // pen. The stock brush needs no deletion.
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(pen);
}

void fill_round_rect(HDC dc, const RECT& rect, int corner, HBRUSH brush) {
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    RoundRect(dc, rect.left, rect.top, rect.right, rect.bottom, corner, corner);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
}

void draw_popup_text(HDC dc, const RECT& rect, const wchar_t* text, HFONT font, PopupColor color, UINT format) {
    HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const COLORREF oldColor = SetTextColor(dc, popup_color_ref(color));
    // DrawTextW takes a writable rectangle, so it gets a copy.
    RECT box = rect;
    DrawTextW(dc, text ? text : L"", -1, &box, format);
    SetTextColor(dc, oldColor);
    SetBkMode(dc, oldMode);
    if (oldFont) SelectObject(dc, oldFont);
}

// The cache keeps ownership: callers must not delete the brush, and it is valid until clear().
HBRUSH PopupBrushCache::get(PopupColor color) {
    for (const Entry& e : entries_) {
        if (e.color == color) return e.brush;
    }
    HBRUSH brush = popup_color_brush(color);
    entries_.push_back({color, brush});
    return brush;
}

void PopupBrushCache::clear() {
    for (const Entry& e : entries_) {
        if (e.brush) DeleteObject(e.brush);
    }
    entries_.clear();
}

// Clearing first frees the fonts of an earlier call. Each style adds one entry even if its font
// fails, so indices keep matching the styles.
void PopupFontSet::create(const std::vector<PopupFontStyle>& styles) {
    clear();
    for (const PopupFontStyle& style : styles)
        fonts_.push_back(create_ui_font(style.points, style.bold, CLEARTYPE_QUALITY));
}

void PopupFontSet::clear() {
    for (HFONT font : fonts_) {
        if (font) DeleteObject(font);
    }
    fonts_.clear();
}

// An index outside the list gives null, which draw_popup_text takes as keeping the current font.
HFONT PopupFontSet::get(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < fonts_.size() ? fonts_[static_cast<std::size_t>(index)]
                                                                         : nullptr;
}

RECT to_win_rect(const PopupRect& rect) { return RECT{rect.left, rect.top, rect.right, rect.bottom}; }

void paint_popup_draw_list(HDC dc, const PopupDrawList& list, const PopupFontSet& fonts, PopupBrushCache& brushes) {
    for (const PopupDrawItem& item : list.items()) {
        const RECT rect = to_win_rect(item.rect);
        switch (item.kind) {
            case PopupDrawItem::Kind::FillRect: FillRect(dc, &rect, brushes.get(item.color)); break;
            case PopupDrawItem::Kind::FillRoundRect:
                fill_round_rect(dc, rect, item.corner, brushes.get(item.color));
                break;
            case PopupDrawItem::Kind::StrokeRoundRect:
                stroke_round_rect(dc, rect, item.corner, item.color, item.penWidth);
                break;
            case PopupDrawItem::Kind::Text:
                draw_popup_text(dc, rect, wide(item.text), fonts.get(item.font), item.color,
                                kPopupTextFormat | (item.align == PopupTextAlign::Centre ? DT_CENTER : DT_LEFT));
                break;
        }
    }
}
