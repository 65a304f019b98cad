/*
 * Lays out, edits and draws the settings card of one menu, holding a single record whose category
 * picks a short layout or a longer one with wheel settings. The list from controls() serves both
 * the hit test and paint(), so a rectangle moved there moves on screen and under the mouse
 * together. A click changes the record, clamps its numbers and asks for a repaint, which reads the
 * new values. The edited record is read back through record() after a confirming outcome.
 */
#include "ui/dialogs/menu_options.h"

#include <algorithm>

namespace menu_options {
namespace {

constexpr int32_t kRowHeight = 32;
constexpr int32_t kRadiusTop = 80;
// Offsets from the card's top. Rows are 58 apart so that a label fits between them: the row at 154
// ends at 186 and the label of the row at 212 begins at 188.
constexpr int32_t kFirstOptionTop = 154, kSecondOptionTop = 212, kDistanceTop = 270, kStepTop = 328;

// The heading drawn inside the card; the window's own caption stays kTitle for every category.
// Categories 3 to 6 share a layout, but 4 has its own heading.
const char16_t* title_of(int32_t category) {
    switch (category) {
        case 2: return u"轮盘菜单设置";
        case 3:
        case 5:
        case 6: return u"道具操作设置";
        case 4: return u"背包操作设置";
        default: return u"菜单设置";
    }
}

// "-" and "+" of the stepper row at top.
void add_row(std::vector<DialogControl>& k, const PopupRect& c, int32_t top, int32_t minus, int32_t plus) {
    k.push_back({minus, {c.left + 24, c.top + top, c.left + 64, c.top + top + kRowHeight}});
    k.push_back({plus, {c.right - 64, c.top + top, c.right - 24, c.top + top + kRowHeight}});
}

// Fills the space between the two buttons of add_row() with a gap of 8 on either side, which makes
// it 316 wide on a card of 460. It is not in the controls list, so a click on it does nothing.
PopupRect value_box(const PopupRect& c, int32_t top) {
    return {c.left + 72, c.top + top, c.right - 72, c.top + top + kRowHeight};
}

// Ends 2 above the row whose top is passed in, so callers give the row's offset and not the
// label's.
PopupRect label_above(const PopupRect& c, int32_t top) {
    return {c.left + 24, c.top + top - 24, c.right - 24, c.top + top - 2};
}

// "半径范围：20~60，默认 50。", from the limits and the default a new menu gets.
std::u16string radius_hint() {
    // Radii are stored in millionths and shown in thousandths, so 20000 reads as 20.
    constexpr int32_t kShownUnit = 1000;
    return u"半径范围：" + format_decimal(kRadiusMin / kShownUnit) + u"~" + format_decimal(kRadiusMax / kShownUnit) +
           u"，默认 " + format_decimal(pc_limits::kMenuSizeDefault / kShownUnit) + u"。";
}

}  // namespace

// The sizes, controls() and paint() all branch on this test, so a category added here changes
// layout in every place at once.
bool uses_item_layout(int32_t category) { return category >= 3 && category <= 6; }

Size window_size(int32_t category) { return uses_item_layout(category) ? Size{560, 500} : Size{520, 450}; }

// The item layout needs the extra height: its hint ends at 328 + 32 + 22 = 382, and the bottom
// buttons begin at 438 - 48 = 390.
Size card_size(int32_t category) { return uses_item_layout(category) ? Size{500, 438} : Size{460, 390}; }

}  // namespace menu_options

using namespace menu_options;

// Clamps every number whatever the category, so settings that the current layout doesn't show are
// brought into range too. The category, the two switches and the pass-through values stay as they
// are.
void clamp_menu_options(PcMenuOptions& o) {
    o.mouseFactorX = std::clamp(o.mouseFactorX, kFactorMin, kFactorMax);
    o.mouseFactorY = std::clamp(o.mouseFactorY, kFactorMin, kFactorMax);
    o.radius = std::clamp(o.radius, kRadiusMin, kRadiusMax);
    o.wheelSpeed = std::clamp(o.wheelSpeed, kSpeedMin, kSpeedMax);
    o.wheelMaxDistance = std::clamp(o.wheelMaxDistance, kDistanceMin, kDistanceMax);
    o.wheelStep = std::clamp(o.wheelStep, kStepMin, kStepMax);
}

// Together with the clamp at the end of click(), this keeps record_ in range whenever paint() or
// record() reads it.
MenuOptionsForm::MenuOptionsForm(const PcMenuOptions& seed) : record_(seed) { clamp_menu_options(record_); }

const std::vector<PopupFontStyle>& MenuOptionsForm::fonts() const {
    // The order follows the Font enum: title, label, hint. The list is static because a reference
    // to it is returned.
    static const std::vector<PopupFontStyle> kFonts{{15, true}, {10, true}, {9, false}};
    return kFonts;
}

PopupRect MenuOptionsForm::card(int32_t clientWidth, int32_t clientHeight) const {
    const Size s = card_size(record_.category);
    return centred_rect(clientWidth, clientHeight, s.width, s.height);
}

// Rebuilt from the client size on each call, so no rectangle is stored that could go stale when
// the size changes.
std::vector<DialogControl> MenuOptionsForm::controls(int32_t clientWidth, int32_t clientHeight) const {
    const PopupRect c = card(clientWidth, clientHeight);
    const int32_t L = c.left, T = c.top, R = c.right, B = c.bottom;
    std::vector<DialogControl> k{
        {kClose, {R - 36, T + 10, R - 10, T + 36}},
        {kCancel, {L + 24, B - 48, L + 136, B - 14}},
        {kConfirm, {R - 136, B - 48, R - 24, B - 14}},
    };
    add_row(k, c, kRadiusTop, kRadiusMinus, kRadiusPlus);
    // The wheel layout ends here. Asking control_rect() for one of the later controls would then
    // give an empty rectangle, so paint() makes the same choice before it looks them up.
    if (!uses_item_layout(record_.category)) {
        add_row(k, c, kFirstOptionTop, kXMinus, kXPlus);
        add_row(k, c, kSecondOptionTop, kYMinus, kYPlus);
        return k;
    }
    // Two equal toggles share the row; the margins of 24 and the gap of 10 take up 58. On a card
    // of 500 each is 221 wide: the first spans 24 to 245, the second 255 to 476, which leaves 24
    // on the right.
    const int32_t h = (R - L - 58) / 2;
    k.push_back({kWheelToggle, {L + 24, T + kFirstOptionTop, L + 24 + h, T + kFirstOptionTop + kRowHeight}});
    k.push_back({kDirectionToggle,
                 {L + h + 34, T + kFirstOptionTop, L + 2 * h + 34, T + kFirstOptionTop + kRowHeight}});
    add_row(k, c, kSecondOptionTop, kSpeedMinus, kSpeedPlus);
    add_row(k, c, kDistanceTop, kDistanceMinus, kDistancePlus);
    add_row(k, c, kStepTop, kStepMinus, kStepPlus);
    return k;
}

DialogOutcome MenuOptionsForm::click(int32_t control) {
    PcMenuOptions& o = record_;
    switch (control) {
        case kClose:
        case kCancel: return DialogOutcome::Cancel;
        case kConfirm: return confirmed();
        // The toggles return at once because a switch has no range to clamp; the steppers break
        // out to the shared clamp below.
        case kWheelToggle: o.wheelScroll = !o.wheelScroll; return DialogOutcome::Repaint;
        case kDirectionToggle: o.wheelReverse = !o.wheelReverse; return DialogOutcome::Repaint;
        // A step may pass the limit for a moment: at 20000 a minus gives 19000, and the clamp
        // after the switch restores 20000.
        case kRadiusMinus: o.radius -= kRadiusStep; break;
        case kRadiusPlus: o.radius += kRadiusStep; break;
        // 0.1 has no exact binary form, so repeated steps gather tiny errors; format_tenths()
        // rounds them away on screen.
        case kXMinus: o.mouseFactorX -= kFactorStep; break;
        case kXPlus: o.mouseFactorX += kFactorStep; break;
        case kYMinus: o.mouseFactorY -= kFactorStep; break;
        case kYPlus: o.mouseFactorY += kFactorStep; break;
        case kSpeedMinus: o.wheelSpeed -= 1; break;
        case kSpeedPlus: o.wheelSpeed += 1; break;
        case kDistanceMinus: o.wheelMaxDistance -= kDistanceStep; break;
        case kDistancePlus: o.wheelMaxDistance += kDistanceStep; break;
        case kStepMinus: o.wheelStep -= kStepStep; break;
        case kStepPlus: o.wheelStep += kStepStep; break;
        default: return DialogOutcome::None;
    }
    clamp_menu_options(o);
    return DialogOutcome::Repaint;
}

PopupDrawList MenuOptionsForm::paint(int32_t clientWidth, int32_t clientHeight) const {
    const PopupRect c = card(clientWidth, clientHeight);
    const int32_t L = c.left, T = c.top, R = c.right;
    const std::vector<DialogControl> k = controls(clientWidth, clientHeight);
    auto at = [&](int32_t id) { return control_rect(k, id); };
    const PcMenuOptions& o = record_;
    PopupDrawList d;
    dialog_draw::background_and_card(d, clientWidth, clientHeight, c);
    dialog_draw::title(d, {L + 24, T + 10, R - 44, T + 36}, title_of(o.category), kTitleFont);
    dialog_draw::close_mark(d, at(kClose), kTitleFont);

    // The top passed here must be the one controls() gave add_row() for the same pair, or the
    // label and value box part from their buttons.
    auto row = [&](int32_t top, int32_t minus, int32_t plus, const char16_t* label, const std::u16string& value) {
        dialog_draw::label(d, label_above(c, top), label, kLabelFont);
        dialog_draw::stepper(d, at(minus), value_box(c, top), at(plus), value, kLabelFont);
    };
    // The integer division drops the remainder: a radius of 35500 shows as 35, and one plus click
    // makes it 36500, shown as 36.
    row(kRadiusTop, kRadiusMinus, kRadiusPlus, u"圆形按钮半径 / 随机点击范围",
        u"半径 " + format_decimal(std::clamp(o.radius, kRadiusMin, kRadiusMax) / 1000));
    // The radius hint sits 4 below whichever row comes last: from 248 in the wheel layout, from
    // 364 in the item layout.
    int32_t lastRowTop = kSecondOptionTop;
    if (!uses_item_layout(o.category)) {
        row(kFirstOptionTop, kXMinus, kXPlus, u"鼠标 X 相对移动倍率", u"X " + format_tenths(o.mouseFactorX));
        row(kSecondOptionTop, kYMinus, kYPlus, u"鼠标 Y 相对移动倍率", u"Y " + format_tenths(o.mouseFactorY));
    } else {
        dialog_draw::label(d, label_above(c, kFirstOptionTop), u"滚轮滑动", kLabelFont);
        dialog_draw::option_button(d, at(kWheelToggle), o.wheelScroll ? u"滚轮：开" : u"滚轮：关", o.wheelScroll,
                                   kLabelFont);
        dialog_draw::option_button(d, at(kDirectionToggle), o.wheelReverse ? u"方向：反向" : u"方向：正常",
                                   o.wheelReverse, kLabelFont);
        row(kSecondOptionTop, kSpeedMinus, kSpeedPlus, u"滚轮滑动速度", u"速度 " + format_decimal(o.wheelSpeed));
        row(kDistanceTop, kDistanceMinus, kDistancePlus, u"滚轮最大滑动距离",
            u"距离 " + format_decimal(o.wheelMaxDistance) + u" px");
        row(kStepTop, kStepMinus, kStepPlus, u"滚轮每格步长", u"步长 " + format_decimal(o.wheelStep) + u" px");
        lastRowTop = kStepTop;
    }
    d.text({L + 24, T + lastRowTop + kRowHeight + 4, R - 24, T + lastRowTop + kRowHeight + 22}, radius_hint(),
           kHintFont, popup_theme().mutedText);
    dialog_draw::cancel_button(d, at(kCancel), kLabelFont);
    dialog_draw::confirm_button(d, at(kConfirm), kLabelFont);
    return d;
}
