/*
 * Checks the toolbar panel as plain data: where it docks, where its items lie, which item a point
 * hits, and how text, colours and background stars are worked out. Docking scales the panel's
 * outer size by DPI, while the item layout receives only the resulting width and height. The item
 * list it returns is then what hit testing searches. Text boxes and looks are worked out from one
 * item at a time, so those tests build items by hand from the 236 x 760 layout.
 */
#include "ui/toolbar/toolbar_layout.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

using namespace toolbar;

namespace {

std::map<int, ToolbarItem> by_id(const std::vector<ToolbarItem>& items) {
    std::map<int, ToolbarItem> m;
    // A repeated id overwrites the earlier item, so the map's size counts distinct ids.
    for (const ToolbarItem& item : items) m[item.id] = item;
    return m;
}

TEST(ToolbarLayout, At96DpiTheExpandedPanelIs236By760WithItsColumnsAndSlotButtonsWhereDesigned) {
    // The panel sits 8 to the right of the given edge at 96 DPI: 820 + 8 = 828. The gap scales
    // too, giving 12 at 144 DPI.
    const ToolbarRect docked = docked_toolbar_rect(820, 100, true, 96);
    EXPECT_EQ(docked, (ToolbarRect{828, 100, 828 + 236, 100 + 760}));
    auto items = by_id(layout_toolbar_items(236, 760, true));
    // The size must be checked before the lookups below, because operator[] adds an entry for an
    // id that is absent.
    ASSERT_EQ(items.size(), 27u);
    // Left and right columns.
    EXPECT_EQ(items[kIdNewKey], (ToolbarItem{kIdNewKey, kKindTool, 12, 102, 114, 136}));
    EXPECT_EQ(items[kIdNewCompass], (ToolbarItem{kIdNewCompass, kKindTool, 122, 102, 224, 136}));
    EXPECT_EQ(items[kIdToggleUi].left, 122);
    EXPECT_EQ(items[kIdToggleUi].right, 224);
    // Slot rows: label, load, save.
    for (int slot = 0; slot < 3; ++slot) {
        SCOPED_TRACE(slot + 1);
        // Load and save ids advance by two per slot, label ids by one. Rows are 26 high and 32
        // apart, so the third save button runs from 548 to 574.
        const ToolbarItem load = items[kIdLoadSlot1 + 2 * slot];
        const ToolbarItem save = items[kIdSaveSlot1 + 2 * slot];
        EXPECT_EQ(load.kind, kKindLoad);
        EXPECT_EQ(save.kind, kKindSave);
        EXPECT_EQ(load.left, 68);
        EXPECT_EQ(load.right, 143);
        EXPECT_EQ(save.left, 149);
        EXPECT_EQ(save.right, 224);
        EXPECT_EQ(items[kIdSlotLabel1 + slot].right, 62);
        EXPECT_EQ(save.top, 484 + 32 * slot);
        EXPECT_EQ(save.bottom, 510 + 32 * slot);
    }
    EXPECT_EQ(items[kIdPrimary], (ToolbarItem{kIdPrimary, kKindPrimary, 12, 12, 224, 42}));
    EXPECT_EQ(items[kIdCount], (ToolbarItem{kIdCount, kKindCount, 14, 51, 224, 69}));
    // The right and bottom edges keep a margin of 12: 236 - 12 = 224 and 760 - 12 = 748.
    EXPECT_EQ(items[kIdStatus], (ToolbarItem{kIdStatus, kKindStatus, 12, 594, 224, 748}));
}

TEST(ToolbarLayout, At144DpiThePanelIs354By1140TheColumnsWidenAndEveryTopStays) {
    const ToolbarRect docked = docked_toolbar_rect(1000, 40, true, 144);
    EXPECT_EQ(docked, (ToolbarRect{1012, 40, 1012 + 354, 40 + 1140}));
    const auto narrow = layout_toolbar_items(236, 760, true);
    const auto wide = layout_toolbar_items(354, 1140, true);
    ASSERT_EQ(narrow.size(), wide.size());
    for (std::size_t i = 0; i < wide.size(); ++i) {
        SCOPED_TRACE(wide[i].id);
        EXPECT_EQ(wide[i].id, narrow[i].id);
        EXPECT_EQ(wide[i].top, narrow[i].top);
        // An equivalence, so it checks both directions: items starting at 12, 14 or 68 must stay
        // put, and items further right must move, as the save buttons do from 149 to 208.
        EXPECT_EQ(wide[i].left == narrow[i].left, wide[i].left <= 68);  // only the right-hand items move
        // The status box alone stretches with the panel's height, its bottom going from 748 to
        // 1128.
        if (wide[i].id != kIdStatus) {
            EXPECT_EQ(wide[i].bottom, narrow[i].bottom);
        }
        // Slot labels keep their fixed width, so the load and save buttons share all the extra
        // space.
        if (wide[i].kind == kKindSlotLabel) {
            EXPECT_EQ(wide[i].right, narrow[i].right);
        } else {
            EXPECT_GT(wide[i].right, narrow[i].right);
        }
    }
    auto items = by_id(wide);
    // The two columns split the inner width less a gap of 8: (330 - 8) / 2 = 161, so the right one
    // starts at 12 + 161 + 8 = 181.
    EXPECT_EQ(items[kIdNewCompass].left, 181);
    EXPECT_EQ(items[kIdNewCompass].right, 342);
    // The slot buttons split what lies right of 68 less a gap of 6: (342 - 68 - 6) / 2 = 134, so
    // save starts at 68 + 134 + 6 = 208.
    EXPECT_EQ(items[kIdSaveSlot2].left, 208);
    EXPECT_EQ(items[kIdSaveSlot2].right, 342);
    EXPECT_EQ(items[kIdStatus].bottom, 1128);
}

TEST(ToolbarLayout, CollapsedThePanelIsOneButton) {
    EXPECT_EQ(docked_toolbar_rect(820, 100, false, 96), (ToolbarRect{828, 100, 928, 154}));
    // Collapsed, 100 x 54 scales by 1.5 to 150 x 81, and the gap of 8 to 12.
    EXPECT_EQ(docked_toolbar_rect(820, 100, false, 144), (ToolbarRect{832, 100, 982, 181}));
    const auto items = layout_toolbar_items(100, 54, false);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0], (ToolbarItem{kIdPrimary, kKindPrimary, 12, 12, 88, 42}));
}

TEST(ToolbarLayout, TheStatusBoxKeepsAFixedBottomOnAShortPanel) {
    struct Case {
        int height;
        int bottom;
    };
    // The bottom is the height less 12 but at least 690; 702 is where the two rules meet. At
    // height 600 the plain rule would give 588, above the box's own top of 594.
    for (const Case c : {Case{600, 690}, Case{702, 690}, Case{703, 691}, Case{760, 748}}) {
        SCOPED_TRACE(c.height);
        EXPECT_EQ(by_id(layout_toolbar_items(236, c.height, true))[kIdStatus].bottom, c.bottom);
    }
}

TEST(ToolbarLayout, ANarrowPanelKeepsColumnsOfAtLeastOnePixel) {
    // With a width of 20 the right margin falls at 8, left of where the columns start, so the
    // divided width would be negative without the minimum of 1.
    auto items = by_id(layout_toolbar_items(20, 760, true));
    EXPECT_EQ(items[kIdNewKey].right - items[kIdNewKey].left, 1);
    EXPECT_EQ(items[kIdLoadSlot1].right - items[kIdLoadSlot1].left, 1);
}

TEST(ToolbarHitTest, FindsTheFirstClickableItemWithItsRightAndBottomEdgesOutside) {
    const auto items = layout_toolbar_items(236, 760, true);
    struct Case {
        int x, y, id;
    };
    // Points come in pairs around an edge where it matters: 113 is the last pixel of the left
    // column, 114 already lies in the gap, and 122 is the first pixel of the right column.
    const std::vector<Case> cases = {
        {12, 12, kIdPrimary},        {223, 41, kIdPrimary},     {224, 20, kNoItem},
        {100, 42, kNoItem},          {20, 60, kNoItem},  // count line: not clickable
        {20, 90, kNoItem},                               // section title
        {113, 120, kIdNewKey},       {114, 120, kNoItem},       {122, 120, kIdNewCompass},
        {30, 497, kNoItem},  // slot label
        {100, 497, kIdLoadSlot1},    {160, 530, kIdSaveSlot2},  {150, 560, kIdSaveSlot3},
        {100, 650, kNoItem},  // status text
        {130, 434, kIdPetMode},      {130, 354, kIdWheelSwipe}, {130, 394, kIdBlockUnbound},
        {130, 245, kIdBackpackMenu}, {-1, 20, kNoItem},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
        EXPECT_EQ(hit_test_toolbar(items, c.x, c.y), c.id);
    }
}

TEST(ToolbarDpi, ScalesWithARoundingMultiplyDivideAndTakes96ForNoValue) {
    EXPECT_EQ(scale_for_dpi(236, 96), 236);
    EXPECT_EQ(scale_for_dpi(236, 144), 354);
    EXPECT_EQ(scale_for_dpi(100, 120), 125);
    EXPECT_EQ(scale_for_dpi(54, 120), 68);  // 67.5 rounds up
    // 130.2 rounds down, so the rounding is to nearest and not always up.
    EXPECT_EQ(scale_for_dpi(100, 125), 130);
    // A DPI of zero or less counts as 96, which leaves the value unchanged.
    EXPECT_EQ(scale_for_dpi(8, 0), 8);
    EXPECT_EQ(scale_for_dpi(8, -5), 8);
}

TEST(ToolbarStars, DrawsFiveValuesPerStarAndFadesByHeight) {
    // Each star takes r1..r5 in order; the values below repeat every five draws.
    struct Case {
        int r1, r2, r3, r4, r5;
        float x, y, size;
        int alpha;
    };
    // The first two draws scale to the panel: 8000 / 32767 * 760 is about 185.55. Alpha is the
    // opacity times 255 with the fraction dropped: 0.45 * 255 = 114.75 gives 114.
    const std::vector<Case> cases = {
        {0, 0, 0, 0, 0, 0.0f, 0.0f, 1.6f, 107},                         // top band, big star: 0.42
        {32767, 32767, 32767, 32767, 32767, 236.0f, 760.0f, 1.7f, 10},  // bottom band: 0.04
        {16384, 8000, 32767, 5000, 0, 118.0f, 185.56f, 0.6f, 114},      // fy 0.244: 0.45
        {0, 14000, 32767, 32767, 0, 0.0f, 324.72f, 0.6f, 76},           // fy 0.427: 0.30
        {0, 20000, 32767, 32767, 0, 0.0f, 463.88f, 0.6f, 38},           // fy 0.610: 0.15
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.r2);
        const std::vector<int> values = {c.r1, c.r2, c.r3, c.r4, c.r5};
        std::size_t next = 0;
        // With five draws per star, every star sees the same five values, so star 7 can stand for
        // any of them. One draw more or less per star would shift the values and also break the
        // total of 2150.
        const auto stars = make_toolbar_stars([&] { return values[next++ % values.size()]; });
        ASSERT_EQ(stars.size(), 430u);
        EXPECT_EQ(next, 430u * 5);
        EXPECT_NEAR(stars[7].x, c.x, 0.01f);
        EXPECT_NEAR(stars[7].y, c.y, 0.05f);
        EXPECT_NEAR(stars[7].size, c.size, 0.001f);
        EXPECT_EQ(stars[7].alpha, c.alpha);
    }
}

TEST(ToolbarTextBox, PlacesIconsAndTextByKind) {
    // Kind 0: icon and text centred together in the pill.
    const ToolbarItem primary{kIdPrimary, kKindPrimary, 12, 12, 224, 42};
    ToolbarTextBox box = toolbar_text_box(primary, 60);
    EXPECT_TRUE(box.hasIcon);
    EXPECT_TRUE(box.bold);
    // The centred block is 81 wide: icon 15, gap 6, text 60. That puts x at 12 + 65 = 77.
    const int x = 12 + (212 - 81) / 2;
    EXPECT_EQ(box.icon, (ToolbarRect{x, 20, x + 15, 34}));
    EXPECT_EQ(box.text, (ToolbarRect{x + 21, 12, x + 81, 42}));
    // Kind 1: icon at the left, text from 32 in to 4 before the right edge.
    box = toolbar_text_box({kIdNewKey, kKindTool, 12, 102, 114, 136}, 40);
    EXPECT_EQ(box.icon, (ToolbarRect{22, 112, 37, 126}));
    // The text box runs to the edge inset, 66 wide here, whatever the measured 40.
    EXPECT_EQ(box.text, (ToolbarRect{44, 102, 110, 136}));
    EXPECT_FALSE(box.bold);
    // The backpack button spans the panel and is laid out like the pill.
    box = toolbar_text_box({kIdBackpackMenu, kKindTool, 12, 228, 224, 262}, 60);
    EXPECT_EQ(box.icon.left, x);
    // Titles are bold with letter spacing; the status wraps; slot buttons are centred.
    box = toolbar_text_box({kIdTitleSlots, kKindTitle, 12, 462, 224, 478}, 50);
    EXPECT_TRUE(box.bold);
    EXPECT_EQ(box.letterSpacing, 2);
    EXPECT_EQ(box.align, ToolbarTextAlign::Left);
    EXPECT_EQ(toolbar_text_box({kIdStatus, kKindStatus, 12, 594, 224, 748}, 500).align, ToolbarTextAlign::Wrap);
    EXPECT_EQ(toolbar_text_box({kIdSaveSlot1, kKindSave, 149, 484, 224, 510}, 20).align, ToolbarTextAlign::Centre);
    EXPECT_EQ(toolbar_text_box({kIdCount, kKindCount, 14, 51, 224, 69}, 20).align, ToolbarTextAlign::Left);
    EXPECT_FALSE(toolbar_text_box({kIdSlotLabel1, kKindSlotLabel, 12, 484, 62, 510}, 20).hasIcon);
}

TEST(ToolbarLooks, HoverLightsAButtonAndOnlyAnUnpressedHoverGetsTheBar) {
    const ToolbarItem tool{kIdNewKey, kKindTool, 12, 102, 114, 136};
    struct Case {
        int hover, pressed;
        ToolbarColour fill, outline;
        bool bar;
        ToolbarColour ink;
    };
    // Fill and ink light up when the item is hovered or pressed, while the gold outline follows
    // the hover alone. The last row separates the two.
    const std::vector<Case> cases = {
        {kNoItem, kNoItem, kButtonFill, kBronze, false, kPaleInk},
        {kIdNewKey, kNoItem, kButtonFillLit, kGold, true, kLightGold},
        {kIdNewKey, kIdNewKey, kButtonFillLit, kGold, false, kLightGold},
        {kIdNewCompass, kIdNewKey, kButtonFillLit, kBronze, false, kLightGold},  // pressed, the mouse elsewhere
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.hover << "/" << c.pressed);
        const ToolbarItemLook look = toolbar_item_look(tool, c.hover, c.pressed);
        EXPECT_TRUE(look.drawsBody);
        EXPECT_FALSE(look.pill);
        EXPECT_EQ(look.fillTop, c.fill);
        EXPECT_EQ(look.outline, c.outline);
        EXPECT_EQ(look.hoverBar, c.bar);
        EXPECT_EQ(look.text, c.ink);
        EXPECT_EQ(look.icon, c.ink);
    }
    const ToolbarItemLook pill = toolbar_item_look({kIdPrimary, kKindPrimary, 12, 12, 224, 42}, kIdPrimary, kNoItem);
    EXPECT_TRUE(pill.pill);
    EXPECT_EQ(pill.fillTop, kPillTop);
    EXPECT_EQ(pill.fillBottom, kGold);
    EXPECT_EQ(pill.text, kDarkInk);
    // At rest a load button is muted and a save button is already light gold; hovering lifts load
    // to the same colour.
    EXPECT_EQ(toolbar_item_look({kIdLoadSlot1, kKindLoad, 68, 484, 143, 510}, kNoItem, kNoItem).text, kMutedInk);
    EXPECT_EQ(toolbar_item_look({kIdLoadSlot1, kKindLoad, 68, 484, 143, 510}, kIdLoadSlot1, kNoItem).text, kLightGold);
    EXPECT_EQ(toolbar_item_look({kIdSaveSlot1, kKindSave, 149, 484, 224, 510}, kNoItem, kNoItem).text, kLightGold);
    EXPECT_EQ(toolbar_item_look({kIdSlotLabel1, kKindSlotLabel, 12, 484, 62, 510}, kNoItem, kNoItem).text, kGold);
    // Hovering the status box still gives it no body, as it is not a button.
    EXPECT_FALSE(toolbar_item_look({kIdStatus, kKindStatus, 12, 594, 224, 748}, kIdStatus, kNoItem).drawsBody);
}

}  // namespace
