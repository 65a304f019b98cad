#pragma once
// GDI drawing shared by the custom-drawn popups (key-binding capture, option dialogs, mapping
// toolbar). Every function leaves the device context's selected objects as it found them.
#include <windows.h>

#include <vector>

#include "ui/dialogs/popup_draw_list.h"
#include "ui/dialogs/popup_theme.h"

COLORREF popup_color_ref(PopupColor color);
// A new solid brush; the caller deletes it.
HBRUSH popup_color_brush(PopupColor color);
// "Microsoft YaHei UI" of that many points at the screen's vertical pixels per inch (96 without a
// screen device context), semibold when bold; the caller deletes it.
HFONT create_ui_font(int points, bool bold, DWORD quality);
// Outline only: a solid pen of that width and colour, hollow inside.
void stroke_round_rect(HDC dc, const RECT& rect, int corner, PopupColor color, int width);
// Inside only: the given brush, no pen.
void fill_round_rect(HDC dc, const RECT& rect, int corner, HBRUSH brush);
// Transparent background; the font is selected only when given; a null text draws nothing.
void draw_popup_text(HDC dc, const RECT& rect, const wchar_t* text, HFONT font, PopupColor color, UINT format);

// Solid brushes by colour, made on first use and deleted with the cache.
class PopupBrushCache {
public:
    PopupBrushCache() = default;
    PopupBrushCache(const PopupBrushCache&) = delete;
    PopupBrushCache& operator=(const PopupBrushCache&) = delete;
    ~PopupBrushCache() { clear(); }
    HBRUSH get(PopupColor color);
    void clear();

private:
    struct Entry {
        PopupColor color;
        HBRUSH brush;
    };
    std::vector<Entry> entries_;
};

// The fonts of a popup, made from its styles with ClearType quality and deleted with the set.
class PopupFontSet {
public:
    PopupFontSet() = default;
    PopupFontSet(const PopupFontSet&) = delete;
    PopupFontSet& operator=(const PopupFontSet&) = delete;
    ~PopupFontSet() { clear(); }
    void create(const std::vector<PopupFontStyle>& styles);
    void clear();
    HFONT get(int index) const;

private:
    std::vector<HFONT> fonts_;
};

RECT to_win_rect(const PopupRect& rect);
// Draws every step of the list in order.
void paint_popup_draw_list(HDC dc, const PopupDrawList& list, const PopupFontSet& fonts, PopupBrushCache& brushes);
