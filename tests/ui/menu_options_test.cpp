/*
 * Drives MenuOptionsForm without a window: a test seeds a PcMenuOptions, sends clicks and keys,
 * then compares record(), the control list or the painted text. The seed's category picks one of
 * two layouts, wheel or item, each with its own card size, so a form has to be paired with the
 * matching client or the literal coordinates no longer fit. Both layouts share one record, which
 * is why fields a layout hides are checked as well.
 */
#include "ui/dialogs/menu_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "app/shared/win_messages.h"
#include "option_dialog_test_support.h"

namespace {

using namespace menu_options;

// Clients as large as the windows: wheel card (460 x 390) at (30, 30), item card (500 x 438) at (30, 31).
constexpr FormClient kWheelClient{520, 450};
// Cards sit centred: (560 - 500) / 2 = 30 and (500 - 438) / 2 = 31. Another client size would
// shift the points of the hit test.
constexpr FormClient kItemClient{560, 500};

PcMenuOptions seed_of(int32_t category) {
    PcMenuOptions o;
    o.category = category;
    return o;
}

std::vector<int32_t> ids(const MenuOptionsForm& form, FormClient c) {
    std::vector<int32_t> out;
    for (const DialogControl& k : form.controls(c.width, c.height)) out.push_back(k.id);
    return out;
}

// The hint gives the default a new menu gets, in both layouts.
TEST(MenuOptions, TheRadiusHintGivesTheMenusOwnDefault) {
    for (int32_t category : {2, 3}) {
        const MenuOptionsForm form(seed_of(category));
        const FormClient client = category == 2 ? kWheelClient : kItemClient;
        EXPECT_TRUE(shows(form, client, u"半径范围：20~60，默认 50。")) << category;
    }
    // Radii are stored at a thousand times the number shown, so the 50 in the hint is 50000 in the
    // record.
    EXPECT_EQ(PcMenuOptions{}.radius, 50000) << "a dialog without a seed shows the default too";
}

TEST(MenuOptions, TheLayoutFollowsTheCategory) {
    const std::vector<int32_t> wheel{kClose,  kCancel, kConfirm, kRadiusMinus, kRadiusPlus,
                                     kXMinus, kXPlus,  kYMinus,  kYPlus};
    const std::vector<int32_t> item{kClose,        kCancel,          kConfirm,    kRadiusMinus, kRadiusPlus,
                                    kWheelToggle,  kDirectionToggle, kSpeedMinus, kSpeedPlus,   kDistanceMinus,
                                    kDistancePlus, kStepMinus,       kStepPlus};
    // Categories 1 and 9 get the wheel layout with the general title; 2 has that layout under its
    // own title, as 4 has for the item layout.
    const struct {
        int32_t category;
        bool item;
        const char16_t* title;
    } cases[] = {{1, false, u"菜单设置"},    {2, false, u"轮盘菜单设置"}, {3, true, u"道具操作设置"},
                 {4, true, u"背包操作设置"}, {5, true, u"道具操作设置"},  {6, true, u"道具操作设置"},
                 {9, false, u"菜单设置"}};
    for (const auto& c : cases) {
        const MenuOptionsForm form(seed_of(c.category));
        const FormClient client = c.item ? kItemClient : kWheelClient;
        EXPECT_EQ(ids(form, client), c.item ? item : wheel) << c.category;
        EXPECT_EQ(form.window_width(), c.item ? 560 : 520) << c.category;
        EXPECT_EQ(form.window_height(), c.item ? 500 : 450) << c.category;
        EXPECT_TRUE(shows(form, client, c.title)) << c.category;
        EXPECT_EQ(shows(form, client, u"鼠标 X 相对移动倍率"), !c.item) << c.category;
        EXPECT_EQ(shows(form, client, u"滚轮滑动"), c.item) << c.category;
    }
}

TEST(MenuOptions, HitRectanglesOfBothLayouts) {
    // Points are chosen at the edges of the controls, whose right and bottom edges are exclusive.
    // With h = 221, kWheelToggle starts at x = 54, still answers at 274 and is gone at 275;
    // kDirectionToggle starts at 285, after a gap of ten. An expected 0 means that no control is
    // there.
    struct Case {
        int32_t category, x, y, control;
    };
    // Wheel: L 30, T 30, R 490, B 420. Item: L 30, T 31, R 530, B 469, h = 221.
    const std::vector<Case> cases{
        {2, 490 - 36, 40, kClose},
        {2, 30 + 24, 420 - 48, kCancel},
        {2, 490 - 25, 420 - 15, kConfirm},
        {2, 54, 110, kRadiusMinus},
        {2, 93, 141, kRadiusMinus},
        {2, 490 - 64, 110, kRadiusPlus},
        {2, 54, 184, kXMinus},
        {2, 490 - 25, 215, kXPlus},
        {2, 54, 242, kYMinus},
        {2, 490 - 64, 273, kYPlus},
        {2, 200, 200, 0},
        {3, 54, 185, kWheelToggle},
        {3, 54 + 220, 216, kWheelToggle},
        {3, 54 + 221, 200, 0},
        {3, 30 + 221 + 34, 185, kDirectionToggle},
        {3, 30 + 442 + 33, 216, kDirectionToggle},
        {3, 54, 243, kSpeedMinus},
        {3, 530 - 25, 274, kSpeedPlus},
        {3, 54, 301, kDistanceMinus},
        {3, 530 - 64, 332, kDistancePlus},
        {3, 54, 359, kStepMinus},
        {3, 530 - 25, 390, kStepPlus},
        {3, 530 - 36, 41, kClose},
        {3, 30 + 24, 469 - 48, kCancel},
        {3, 530 - 136, 469 - 48, kConfirm},
    };
    for (const Case& c : cases) {
        const MenuOptionsForm form(seed_of(c.category));
        const FormClient client = c.category == 3 ? kItemClient : kWheelClient;
        EXPECT_EQ(hit_test_controls(form.controls(client.width, client.height), c.x, c.y), c.control)
            << c.category << ": " << c.x << "," << c.y;
    }
}

TEST(MenuOptions, SeedsAreClampedOnOpeningAndHiddenValuesCarriedThrough) {
    PcMenuOptions seed = seed_of(2);
    // The factors and numeric settings lie outside their ranges on purpose, some below and some
    // above: 0.1 has to become 0.4, 3.0 to become 1.2 and radius 5000 to become 20000.
    seed.mouseFactorX = 0.1;
    seed.mouseFactorY = 3.0;
    seed.radius = 5000;
    seed.passThroughA = 77;
    seed.passThroughB = -3;
    seed.wheelScroll = true;
    seed.wheelReverse = true;
    seed.wheelSpeed = 0;
    seed.wheelMaxDistance = 9000;
    seed.wheelStep = 1;
    MenuOptionsForm wheel(seed);
    EXPECT_DOUBLE_EQ(wheel.record().mouseFactorX, 0.4);
    EXPECT_TRUE(shows(wheel, kWheelClient, u"X 0.4"));
    EXPECT_DOUBLE_EQ(wheel.record().mouseFactorY, 1.2);
    EXPECT_EQ(wheel.record().radius, 20000);
    click_control(wheel, kWheelClient, kXPlus);
    ASSERT_EQ(wheel.key(vk::kReturn), DialogOutcome::Confirm);
    const PcMenuOptions& w = wheel.record();
    EXPECT_EQ(w.passThroughA, 77);
    EXPECT_EQ(w.passThroughB, -3);
    EXPECT_TRUE(w.wheelScroll);
    EXPECT_TRUE(w.wheelReverse);
    // The wheel layout has no controls for these three, yet they are clamped too: speed 0 to 1,
    // distance 9000 to 800, step 1 to 5.
    EXPECT_EQ(w.wheelSpeed, 1);
    EXPECT_EQ(w.wheelMaxDistance, 800);
    EXPECT_EQ(w.wheelStep, 5);

    // The seed still holds the raw values, since the first form edited its own record; the second
    // form starts from 0.1 and 3.0 again.
    seed.category = 4;
    MenuOptionsForm item(seed);
    click_control(item, kItemClient, kWheelToggle);
    ASSERT_EQ(click_control(item, kItemClient, kConfirm), DialogOutcome::Confirm);
    EXPECT_FALSE(item.record().wheelScroll);
    EXPECT_DOUBLE_EQ(item.record().mouseFactorX, 0.4) << "hidden mouse factors come back clamped";
    EXPECT_DOUBLE_EQ(item.record().mouseFactorY, 1.2);
}

TEST(MenuOptions, SteppersMoveByTheirStepAndStopAtTheirLimits) {
    PcMenuOptions seed = seed_of(3);
    seed.wheelMaxDistance = 800;
    MenuOptionsForm form(seed);
    EXPECT_TRUE(shows(form, kItemClient, u"距离 800 px"));
    std::vector<int32_t> seen;
    for (int i = 0; i < 45; ++i) {
        click_control(form, kItemClient, kDistanceMinus);
        seen.push_back(form.record().wheelMaxDistance);
    }
    EXPECT_EQ(seen.front(), 780);
    // Each click takes off 20, so the way from 800 to 40 needs 760 / 20 = 38 clicks. Index 37 is
    // the first at the limit, and the seven clicks after it must stay there.
    EXPECT_EQ(seen[37], 40);
    EXPECT_EQ(seen.back(), 40);
    // Read backwards the values must ascend, so a step that wraps round or jumps back up at the
    // limit fails here.
    EXPECT_TRUE(std::is_sorted(seen.rbegin(), seen.rend()));
    for (int i = 0; i < 30; ++i) click_control(form, kItemClient, kStepPlus);
    EXPECT_EQ(form.record().wheelStep, 120);
    EXPECT_TRUE(shows(form, kItemClient, u"步长 120 px"));
    for (int i = 0; i < 12; ++i) click_control(form, kItemClient, kSpeedPlus);
    EXPECT_EQ(form.record().wheelSpeed, 10);
    EXPECT_TRUE(shows(form, kItemClient, u"速度 10"));
    for (int i = 0; i < 45; ++i) click_control(form, kItemClient, kRadiusPlus);
    EXPECT_EQ(form.record().radius, 60000);
    EXPECT_TRUE(shows(form, kItemClient, u"半径 60"));
    click_control(form, kItemClient, kDirectionToggle);
    EXPECT_TRUE(form.record().wheelReverse);
    EXPECT_TRUE(drawn_selected(form, kItemClient, u"方向：反向"));
    EXPECT_EQ(click_control(form, kItemClient, kClose), DialogOutcome::Cancel);
    // A cancel does not lock the form: it still answers Esc after the close mark.
    EXPECT_EQ(form.key(vk::kEscape), DialogOutcome::Cancel);
}

}  // namespace
