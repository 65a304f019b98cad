/*
 * Computes the toolbar's geometry and looks by plain arithmetic, with no platform calls and no
 * state kept between calls. layout_toolbar_items turns the client size into a list of rectangles;
 * hit_test_toolbar searches that list for the mouse, while toolbar_text_box and toolbar_item_look
 * turn each item into icon and text positions and colours for painting. The rectangles are
 * absolute client pixels, so a new size or a switch between collapsed and expanded needs a new
 * layout. DPI enters only through docked_toolbar_rect, which sizes the whole panel; the row
 * positions inside are fixed pixels.
 */
#include "ui/toolbar/toolbar_layout.h"

#include <algorithm>
#include <cstdint>

using namespace toolbar;

namespace {

constexpr int kMargin = 12;
constexpr int kColumnGap = 8;        // between the two columns
constexpr int kSlotLabelRight = 62;  // "方案 n" from 12 to 62
constexpr int kLoadLeft = 68;
constexpr int kSaveGap = 6;
constexpr int kStatusTop = 594;
constexpr int kStatusMinRoom = 606 + 96;  // below this height the status box keeps its fixed bottom
constexpr int kStatusFixedBottom = 690;

// Icon and text offsets inside an item.
constexpr int kIconHalfHeight = 7;
constexpr int kIconWidth = 15;
constexpr int kIconTextGap = 21;  // from the icon's left edge to the text
constexpr int kToolIconLeft = 10;
constexpr int kToolTextLeft = 32;
constexpr int kToolTextRightInset = 4;
constexpr int kTitleLetterSpacing = 2;

constexpr float kRandomMax = 32767.0f;
constexpr float kBigStarShare = 0.12f;

struct Row {
    int top;
    int bottom;
};

void full_width(std::vector<ToolbarItem>& items, int id, int kind, int left, Row row, int right) {
    items.push_back({id, kind, left, row.top, right, row.bottom});
}

void two_columns(std::vector<ToolbarItem>& items, int leftId, int rightId, Row row, int column) {
    items.push_back({leftId, kKindTool, kMargin, row.top, column + kMargin, row.bottom});
    items.push_back({rightId, kKindTool, column + kMargin + kColumnGap, row.top, 2 * column + kMargin + kColumnGap,
                     row.bottom});
}

void slot_row(std::vector<ToolbarItem>& items, int slot, Row row, int span) {
    // Load and save ids alternate while label ids run one by one: slot 3 loads with kIdLoadSlot1 +
    // 4, saves with kIdLoadSlot1 + 5 and has the label kIdSlotLabel1 + 2. Slots count from 1.
    const int load = kIdLoadSlot1 + 2 * (slot - 1);
    items.push_back({kIdSlotLabel1 + slot - 1, kKindSlotLabel, kMargin, row.top, kSlotLabelRight, row.bottom});
    items.push_back({load, kKindLoad, kLoadLeft, row.top, span + kLoadLeft, row.bottom});
    items.push_back({load + 1, kKindSave, span + kLoadLeft + kSaveGap, row.top, 2 * span + kLoadLeft + kSaveGap,
                     row.bottom});
}

float unit(const std::function<int()>& random15) { return static_cast<float>(random15()) / kRandomMax; }

// With r3 in 0..1 the bands give 0.42 to 0.60, 0.30 to 0.45, 0.18 to 0.30, 0.08 to 0.15 and, at
// the bottom, 0 to 0.04. fy is the height as a share of the expanded panel.
float star_brightness(float fy, float r3) {
    // The field fades from the top of the panel downwards.
    if (fy < 0.18f) return r3 * 0.18f + 0.42f;
    if (fy < 0.34f) return r3 * 0.15f + 0.30f;
    if (fy < 0.52f) return r3 * 0.12f + 0.18f;
    if (fy < 0.66f) return r3 * 0.07f + 0.08f;
    return r3 * 0.04f;
}

}  // namespace

// This relies on the numbering of the kinds: a new kind placed between these two becomes
// clickable.
bool is_clickable_toolbar_kind(int kind) { return kind >= kKindPrimary && kind <= kKindSave; }

std::vector<ToolbarItem> layout_toolbar_items(int width, int height, bool expanded) {
    const int right = width - kMargin;
    std::vector<ToolbarItem> items;
    full_width(items, kIdPrimary, kKindPrimary, kMargin, {12, 42}, right);
    if (!expanded) return items;
    // 32 is two margins plus the column gap; 86 is the load button's left edge, the gap before
    // save and the right margin. At width 232, column is 100 (12..112 and 120..220) and span is 73
    // (68..141 and 147..220), so both end at the right margin. The floor of 1 keeps a narrow panel
    // from inverting the rectangles.
    const int column = std::max((width - 32) / 2, 1);
    const int span = std::max((width - 86) / 2, 1);
    full_width(items, kIdCount, kKindCount, 14, {51, 69}, right);
    full_width(items, kIdTitleCreate, kKindTitle, kMargin, {80, 96}, right);
    two_columns(items, kIdNewKey, kIdNewCompass, {102, 136}, column);
    two_columns(items, kIdNewViewLock, kIdNewMacro, {144, 178}, column);
    two_columns(items, kIdWheelMenu, kIdItemMenu, {186, 220}, column);
    full_width(items, kIdBackpackMenu, kKindTool, kMargin, {228, 262}, right);
    full_width(items, kIdTitleManage, kKindTitle, kMargin, {273, 289}, right);
    two_columns(items, kIdSchemes, kIdToggleUi, {295, 329}, column);
    full_width(items, kIdWheelSwipe, kKindPrimary, kMargin, {339, 369}, right);
    full_width(items, kIdBlockUnbound, kKindPrimary, kMargin, {379, 409}, right);
    full_width(items, kIdPetMode, kKindPrimary, kMargin, {419, 449}, right);
    full_width(items, kIdTitleSlots, kKindTitle, kMargin, {462, 478}, right);
    slot_row(items, 1, {484, 510}, span);
    slot_row(items, 2, {516, 542}, span);
    slot_row(items, 3, {548, 574}, span);
    // The two cases meet without a jump: height 702 gives 690, height 703 gives 691.
    const int statusBottom = height > kStatusMinRoom ? height - kMargin : kStatusFixedBottom;
    full_width(items, kIdStatus, kKindStatus, kMargin, {kStatusTop, statusBottom}, right);
    return items;
}

int hit_test_toolbar(const std::vector<ToolbarItem>& items, int x, int y) {
    for (const ToolbarItem& item : items) {
        if (is_clickable_toolbar_kind(item.kind) && item.contains(x, y)) return item.id;
    }
    return kNoItem;
}

int scale_for_dpi(int n, int dpi) {
    if (dpi <= 0) dpi = kBaseDpi;
    // A rounding multiply-divide, as the platform's own.
    const std::int64_t product = static_cast<std::int64_t>(n) * dpi;
    const std::int64_t half = kBaseDpi / 2;
    // The 64-bit product cannot overflow, and negatives are rounded on their absolute value, so
    // halves go away from zero on both sides. With a base of 96, 5 at 144 DPI is (720 + 48) / 96 =
    // 8, and -5 gives -8.
    const std::int64_t q = product >= 0 ? (product + half) / kBaseDpi : -((-product + half) / kBaseDpi);
    return static_cast<int>(q);
}

ToolbarRect docked_toolbar_rect(int ownerRight, int ownerTop, bool expanded, int dpi) {
    const int left = ownerRight + scale_for_dpi(kDockGap, dpi);
    const int width = scale_for_dpi(expanded ? kExpandedWidth : kCollapsedWidth, dpi);
    const int height = scale_for_dpi(expanded ? kExpandedHeight : kCollapsedHeight, dpi);
    return {left, ownerTop, left + width, ownerTop + height};
}

std::vector<ToolbarStar> make_toolbar_stars(const std::function<int()>& random15) {
    std::vector<ToolbarStar> stars;
    stars.reserve(kStarCount);
    for (int i = 0; i < kStarCount; ++i) {
        // The five draws happen in this order for each star, so a fixed number source gives the
        // same field again.
        const float r1 = unit(random15), r2 = unit(random15), r3 = unit(random15), r4 = unit(random15),
                    r5 = unit(random15);
        ToolbarStar s;
        s.x = r1 * kExpandedWidth;
        s.y = r2 * kExpandedHeight;
        s.size = r5 * 1.1f + 0.6f + (r4 < kBigStarShare ? 1.0f : 0.0f);
        // Brightness peaks at 0.60, so alpha reaches about 153. For r2 = 0.1 and r3 = 0.5 it is
        // 0.51 * 255, cut to 130.
        s.alpha = static_cast<std::uint8_t>(std::min(star_brightness(r2, r3) * 255.0f, 255.0f));
        stars.push_back(s);
    }
    return stars;
}

ToolbarTextBox toolbar_text_box(const ToolbarItem& item, int textWidth) {
    ToolbarTextBox box;
    const int cy = (item.top + item.bottom) / 2;
    box.bold = item.kind == kKindPrimary || item.kind == kKindTitle;
    box.text = {item.left, item.top, item.right, item.bottom};
    // The backpack item is a tool by kind but spans the full width, so it is caught by id before
    // the switch. For an item from 12 to 220 and a 67-pixel text, x is 12 + (208 - 88) / 2 = 72:
    // the icon takes 72..87 and the text 93..160.
    if (item.kind == kKindPrimary || item.id == kIdBackpackMenu) {
        // Icon and text centred together.
        const int x = item.left + (item.right - item.left - (textWidth + kIconTextGap)) / 2;
        box.hasIcon = true;
        box.icon = {x, cy - kIconHalfHeight, x + kIconWidth, cy + kIconHalfHeight};
        box.text = {x + kIconTextGap, item.top, x + kIconTextGap + std::max(textWidth, 0), item.bottom};
        box.align = ToolbarTextAlign::Left;
        return box;
    }
    switch (item.kind) {
        case kKindTool:
            box.hasIcon = true;
            box.icon = {item.left + kToolIconLeft, cy - kIconHalfHeight, item.left + kToolIconLeft + kIconWidth,
                        cy + kIconHalfHeight};
            box.text = {item.left + kToolTextLeft, item.top, item.right - kToolTextRightInset, item.bottom};
            box.align = ToolbarTextAlign::Left;
            break;
        case kKindTitle:
            box.letterSpacing = kTitleLetterSpacing;
            box.align = ToolbarTextAlign::Left;
            break;
        case kKindCount: box.align = ToolbarTextAlign::Left; break;
        case kKindStatus: box.align = ToolbarTextAlign::Wrap; break;
        default: box.align = ToolbarTextAlign::Centre; break;
    }
    return box;
}

ToolbarItemLook toolbar_item_look(const ToolbarItem& item, int hoverId, int pressedId) {
    const bool hovered = item.id == hoverId;
    const bool pressed = item.id == pressedId;
    const bool lit = hovered || pressed;
    ToolbarItemLook look;
    switch (item.kind) {
        case kKindPrimary:
            look.drawsBody = true;
            look.pill = true;
            look.fillTop = kPillTop;
            look.fillBottom = kGold;
            look.outline = kGold;
            look.icon = kDarkInk;
            look.text = kDarkInk;
            return look;
        case kKindTool:
        case kKindLoad:
        case kKindSave:
            look.drawsBody = true;
            look.fillTop = look.fillBottom = lit ? kButtonFillLit : kButtonFill;
            look.outline = hovered ? kGold : kBronze;
            // An item pressed and then left by the mouse stays lit but goes back to the bronze
            // outline; one pressed under the mouse has the gold outline without the bar.
            look.hoverBar = hovered && !pressed;
            look.icon = lit ? kLightGold : kPaleInk;
            if (item.kind == kKindTool) look.text = lit ? kLightGold : kPaleInk;
            if (item.kind == kKindLoad) look.text = lit ? kLightGold : kMutedInk;
            if (item.kind == kKindSave) look.text = kLightGold;
            return look;
        case kKindSlotLabel: look.text = kGold; return look;
        default: look.text = kMutedInk; return look;
    }
}
