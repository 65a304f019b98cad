#pragma once
// What a custom-drawn popup paints, as a list of plain drawing steps in client pixels. The popups'
// layouts build the list (and are tested on it); the Windows edge only replays it with GDI.
#include <cstdint>
#include <string>
#include <vector>

#include "ui/dialogs/popup_theme.h"

struct PopupRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
    // Left and top edges inside, right and bottom outside.
    bool contains(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    bool operator==(const PopupRect&) const = default;
};

// A w x h rectangle centred in an area of areaWidth x areaHeight (integer halves, as GDI does).
PopupRect centred_rect(int32_t areaWidth, int32_t areaHeight, int32_t width, int32_t height);

enum class PopupTextAlign { Left, Centre };

// A font of a popup: its size in points and its weight. Popups keep theirs in a list and name
// them by index.
struct PopupFontStyle {
    int32_t points = 10;
    bool bold = false;
    bool operator==(const PopupFontStyle&) const = default;
};

struct PopupDrawItem {
    enum class Kind { FillRect, FillRoundRect, StrokeRoundRect, Text };
    Kind kind = Kind::FillRect;
    PopupRect rect;
    int32_t corner = 0;  // round rectangles: width and height of the corner ellipse
    PopupColor color;
    int32_t penWidth = 1;  // outlines
    std::u16string text;   // texts: single line, vertically centred, an ellipsis when too long
    int32_t font = 0;      // index into the popup's font list
    PopupTextAlign align = PopupTextAlign::Left;
};

class PopupDrawList {
public:
    void fill_rect(const PopupRect& rect, PopupColor color);
    void fill_round_rect(const PopupRect& rect, int32_t corner, PopupColor color);
    void stroke_round_rect(const PopupRect& rect, int32_t corner, PopupColor color, int32_t width);
    void text(const PopupRect& rect, std::u16string text, int32_t font, PopupColor color,
              PopupTextAlign align = PopupTextAlign::Left);

    const std::vector<PopupDrawItem>& items() const { return items_; }
    // The first text item that reads exactly text, or null.
    const PopupDrawItem* find_text(const std::u16string& text) const;
    // Every text item, in drawing order.
    std::vector<std::u16string> texts() const;

private:
    std::vector<PopupDrawItem> items_;
};
