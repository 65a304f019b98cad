/*
 * Builds up, in call order, the list of drawing steps that a popup paints. Each adding method
 * fills one item with the fields its kind needs, leaves the rest at their defaults and appends it,
 * so later items lie over earlier ones when the list is replayed. The two text queries read the
 * same list and skip the shapes.
 */
#include "ui/dialogs/popup_draw_list.h"

#include <utility>

// The right and bottom edges come from the rounded left and top, so the size stays exact: 40 wide
// in 101 gives 30 to 70. Something wider than the area gets a negative left: 120 in 100 gives -10
// to 110.
PopupRect centred_rect(int32_t areaWidth, int32_t areaHeight, int32_t width, int32_t height) {
    const int32_t left = (areaWidth - width) / 2;
    const int32_t top = (areaHeight - height) / 2;
    return {left, top, left + width, top + height};
}

void PopupDrawList::fill_rect(const PopupRect& rect, PopupColor color) {
    PopupDrawItem item;
    item.kind = PopupDrawItem::Kind::FillRect;
    item.rect = rect;
    item.color = color;
    items_.push_back(std::move(item));
}

void PopupDrawList::fill_round_rect(const PopupRect& rect, int32_t corner, PopupColor color) {
    PopupDrawItem item;
    item.kind = PopupDrawItem::Kind::FillRoundRect;
    item.rect = rect;
    item.corner = corner;
    item.color = color;
    items_.push_back(std::move(item));
}

void PopupDrawList::stroke_round_rect(const PopupRect& rect, int32_t corner, PopupColor color, int32_t width) {
    PopupDrawItem item;
    item.kind = PopupDrawItem::Kind::StrokeRoundRect;
    item.rect = rect;
    item.corner = corner;
    item.color = color;
    item.penWidth = width;
    items_.push_back(std::move(item));
}

void PopupDrawList::text(const PopupRect& rect, std::u16string text, int32_t font, PopupColor color,
                         PopupTextAlign align) {
    PopupDrawItem item;
    item.kind = PopupDrawItem::Kind::Text;
    item.rect = rect;
    item.text = std::move(text);
    item.font = font;
    item.color = color;
    item.align = align;
    items_.push_back(std::move(item));
}

// The pointer refers into the list itself, so adding another item may invalidate it.
const PopupDrawItem* PopupDrawList::find_text(const std::u16string& text) const {
    for (const PopupDrawItem& item : items_) {
        if (item.kind == PopupDrawItem::Kind::Text && item.text == text) return &item;
    }
    return nullptr;
}

std::vector<std::u16string> PopupDrawList::texts() const {
    std::vector<std::u16string> out;
    for (const PopupDrawItem& item : items_) {
        if (item.kind == PopupDrawItem::Kind::Text) out.push_back(item.text);
    }
    return out;
}
