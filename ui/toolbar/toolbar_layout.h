#pragma once
// The mapping toolbar's geometry and looks: its items (ids, kinds, rectangles), the hit test, the
// docked size for a DPI, the star field, where an item's icon and text go and which colours it is
// drawn in. Pure maths; the window edge only draws what these say.
#include <cstdint>
#include <functional>
#include <vector>

namespace toolbar {

// Item ids: the command numbers of the toolbar.
inline constexpr int kIdPrimary = 4100;  // expand / collapse
inline constexpr int kIdNewKey = 4101;
inline constexpr int kIdNewCompass = 4102;
inline constexpr int kIdNewViewLock = 4103;
inline constexpr int kIdWheelMenu = 4104;
inline constexpr int kIdItemMenu = 4105;
inline constexpr int kIdBackpackMenu = 4106;
inline constexpr int kIdNewMacro = 4107;
inline constexpr int kIdSchemes = 4108;
inline constexpr int kIdToggleUi = 4109;
inline constexpr int kIdLoadSlot1 = 4110;  // load n at 4110 + 2 (n - 1), save n one above
inline constexpr int kIdSaveSlot1 = 4111;
inline constexpr int kIdLoadSlot2 = 4112;
inline constexpr int kIdSaveSlot2 = 4113;
inline constexpr int kIdLoadSlot3 = 4114;
inline constexpr int kIdSaveSlot3 = 4115;
inline constexpr int kIdStatus = 4116;
inline constexpr int kIdCount = 4117;
inline constexpr int kIdWheelSwipe = 4118;
inline constexpr int kIdBlockUnbound = 4119;
inline constexpr int kIdTitleCreate = 4120;
inline constexpr int kIdTitleManage = 4121;
inline constexpr int kIdTitleSlots = 4122;
inline constexpr int kIdSlotLabel1 = 4123;
inline constexpr int kIdSlotLabel2 = 4124;
inline constexpr int kIdSlotLabel3 = 4125;
inline constexpr int kIdPetMode = 4126;
inline constexpr int kNoItem = -1;

// Item kinds; only the first four react to the mouse.
inline constexpr int kKindPrimary = 0;  // full-width gold pill, bold text, icon
inline constexpr int kKindTool = 1;     // icon and text
inline constexpr int kKindLoad = 2;
inline constexpr int kKindSave = 3;
inline constexpr int kKindTitle = 4;  // bold, letter spacing 2
inline constexpr int kKindSlotLabel = 5;
inline constexpr int kKindCount = 6;
inline constexpr int kKindStatus = 7;  // word-wrapped

// The panel's designed size at 96 dots per inch, expanded and collapsed.
inline constexpr int kExpandedWidth = 236;
inline constexpr int kExpandedHeight = 760;
inline constexpr int kCollapsedWidth = 100;
inline constexpr int kCollapsedHeight = 54;
inline constexpr int kDockGap = 8;  // between the owner's right edge and the panel
inline constexpr int kBaseDpi = 96;
inline constexpr int kRegionCorner = 12;
inline constexpr int kStarCount = 430;

}  // namespace toolbar

struct ToolbarItem {
    int id = 0;
    int kind = 0;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const ToolbarItem&) const = default;
};

struct ToolbarStar {
    float x = 0;
    float y = 0;
    float size = 0;
    std::uint8_t alpha = 0;
};

struct ToolbarRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const ToolbarRect&) const = default;
};

bool is_clickable_toolbar_kind(int kind);

// The items for a client area of width x height, in hit-test order; collapsed only the primary
// toggle.
std::vector<ToolbarItem> layout_toolbar_items(int width, int height, bool expanded);

// The id of the first clickable item containing the point, toolbar::kNoItem when none.
int hit_test_toolbar(const std::vector<ToolbarItem>& items, int x, int y);

// n x dpi / 96, rounded; a dpi of 0 or below counts as 96.
int scale_for_dpi(int n, int dpi);

// Where the docked panel goes, in screen pixels, for an owner whose window's right edge and top
// edge are given.
ToolbarRect docked_toolbar_rect(int ownerRight, int ownerTop, bool expanded, int dpi);

// The star field over the designed 236 x 760 panel, drawn from a generator of 0..32767 values.
std::vector<ToolbarStar> make_toolbar_stars(const std::function<int()>& random15);

// Where an item's icon and caption go once the caption's width is known.
enum class ToolbarTextAlign { Left, Centre, Wrap };
struct ToolbarTextBox {
    bool hasIcon = false;
    ToolbarRect icon;
    ToolbarRect text;
    ToolbarTextAlign align = ToolbarTextAlign::Left;
    bool bold = false;
    int letterSpacing = 0;
};
ToolbarTextBox toolbar_text_box(const ToolbarItem& item, int textWidth);

// Colours as red, green, blue; alpha where a fill is translucent.
struct ToolbarColour {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
    bool operator==(const ToolbarColour&) const = default;
};

namespace toolbar {
inline constexpr ToolbarColour kGold{226, 184, 75};
inline constexpr ToolbarColour kLightGold{246, 216, 138};
inline constexpr ToolbarColour kPillTop{240, 205, 116};
inline constexpr ToolbarColour kDarkInk{20, 15, 6};
inline constexpr ToolbarColour kPaleInk{245, 239, 224};
inline constexpr ToolbarColour kMutedInk{168, 155, 124};
inline constexpr ToolbarColour kBronze{90, 74, 36};
inline constexpr ToolbarColour kButtonFill{25, 28, 34, 214};
inline constexpr ToolbarColour kButtonFillLit{33, 37, 45, 246};
inline constexpr ToolbarColour kBackTop{29, 33, 43};
inline constexpr ToolbarColour kBackMiddle{20, 23, 29};
inline constexpr ToolbarColour kBackBottom{13, 14, 18};
inline constexpr float kBackMiddleAt = 0.55f;
inline constexpr ToolbarColour kStar{238, 196, 96};
inline constexpr int kButtonCorner = 8;
}  // namespace toolbar

// How one item is drawn for the current hover and press.
struct ToolbarItemLook {
    bool drawsBody = false;  // clickable kinds have a body
    bool pill = false;       // gold pill (kind 0), else a rounded button
    ToolbarColour fillTop;
    ToolbarColour fillBottom;  // equal to fillTop for plain fills
    ToolbarColour outline;
    bool hoverBar = false;  // gold bar at the left edge
    ToolbarColour icon;
    ToolbarColour text;
};
ToolbarItemLook toolbar_item_look(const ToolbarItem& item, int hoverId, int pressedId);
