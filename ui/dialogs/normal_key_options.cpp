/*
 * Lays out, edits and draws the options of one key binding on a card of fixed size: a choice of
 * two, a radius stepper and a choice of three. A mouse release is matched against the rectangles
 * of controls() and reaches click(), which changes record_ and asks for a repaint; paint() then
 * reads record_ and the same rectangles. The numbering of the controls matters, because click()
 * and paint() both calculate with it. The form adds no clamp of its own on confirming, so the
 * record goes out as it stands.
 */
#include "ui/dialogs/normal_key_options.h"

#include <algorithm>

namespace normal_key_options {
namespace {

constexpr char16_t kHoldLabel[] = u"按住效果";
constexpr char16_t kRandomMoveText[] = u"随机移动";
constexpr char16_t kFixedCentreText[] = u"不随机移动";
constexpr char16_t kRandomMoveHint[] = u"随机移动：按下点和移动点都限制在按钮圆形范围内";
constexpr char16_t kFixedCentreHint[] = u"不随机移动：固定中心按下，松开抬起，范围只用于编辑/命中";
constexpr char16_t kRadiusLabel[] = u"按钮半径 / 触发范围";
// The numbers are written into the text, while the stepper takes its limits from kRadiusMin and
// kRadiusMax, so a change to those has to be repeated here.
constexpr char16_t kRadiusHint[] = u"范围：20~60，默认 30；随机按下/随机移动不会超过该圆形范围。";
constexpr char16_t kSpecialLabel[] = u"特殊动作";
constexpr char16_t kNoActionText[] = u"无";
constexpr char16_t kGetInText[] = u"上车";
constexpr char16_t kGetOutText[] = u"下车";
constexpr char16_t kSpecialHint[] = u"上车/下车：锁定模式下触发视角触点安全重按。";
constexpr char16_t kRadiusValuePrefix[] = u"半径 ";

// controls() and paint() both start from this rectangle, which keeps the drawn card and its hit
// areas aligned.
PopupRect card_of(int32_t clientWidth, int32_t clientHeight) {
    return centred_rect(clientWidth, clientHeight, kCardWidth, kCardHeight);
}

}  // namespace
}  // namespace normal_key_options

using namespace normal_key_options;

const std::vector<PopupFontStyle>& NormalKeyOptionsForm::fonts() const {
    static const std::vector<PopupFontStyle> kFonts{{15, true}, {10, true}, {9, false}};
    return kFonts;
}

std::vector<DialogControl> NormalKeyOptionsForm::controls(int32_t clientWidth, int32_t clientHeight) const {
    const PopupRect c = card_of(clientWidth, clientHeight);
    const int32_t L = c.left, T = c.top, R = c.right, B = c.bottom;
    // The rectangles don't overlap, so their order doesn't affect which one is hit. On the 440
    // wide card the choice of two spans 24 to 206 and 218 to 416, with a gap of 12. paint() places
    // its labels and hints by offsets of its own, so a row moved here must be moved there too.
    return {
        {kClose, {R - 36, T + 10, R - 10, T + 36}},         {kCancel, {L + 24, B - 48, L + 136, B - 14}},
        {kConfirm, {R - 136, B - 48, R - 24, B - 14}},      {kRandomMove, {L + 24, T + 74, L + 206, T + 108}},
        {kFixedCentre, {L + 218, T + 74, R - 24, T + 108}}, {kRadiusMinus, {L + 24, T + 138, L + 64, T + 170}},
        {kRadiusPlus, {R - 64, T + 138, R - 24, T + 170}},  {kNoAction, {L + 24, T + 212, L + 120, T + 246}},
        {kGetIn, {L + 132, T + 212, L + 248, T + 246}},     {kGetOut, {L + 260, T + 212, R - 24, T + 246}},
    };
}

DialogOutcome NormalKeyOptionsForm::click(int32_t control) {
    switch (control) {
        case kClose:
        case kCancel: return DialogOutcome::Cancel;
        case kConfirm: return confirmed();
        case kRandomMove:
        // Just these two controls reach this line, so anything but kRandomMove means 2.
        case kFixedCentre: record_.holdEffect = control == kRandomMove ? 1 : 2; return DialogOutcome::Repaint;
        case kRadiusMinus:
            // The radius has to change before the ranges are compared with it. With radius and
            // rangeA both 30000, a minus click gives 29000 for both; a plus click then restores
            // the radius to 30000 and leaves rangeA at 29000. The default ranges of 3200 and 1800
            // lie below the smallest radius and stay untouched.
            record_.radius = std::clamp(record_.radius - kRadiusStep, kRadiusMin, kRadiusMax);
            // The ranges never reach outside the circle; raising the radius again leaves them.
            record_.rangeA = std::min(record_.rangeA, record_.radius);
            record_.rangeB = std::min(record_.rangeB, record_.radius);
            return DialogOutcome::Repaint;
        case kRadiusPlus:
            record_.radius = std::clamp(record_.radius + kRadiusStep, kRadiusMin, kRadiusMax);
            return DialogOutcome::Repaint;
        case kNoAction:
        case kGetIn:
        // The three controls are numbered in a row, so the difference is the action itself:
        // kGetOut is 10 and kNoAction is 8, which gives 2.
        case kGetOut: record_.specialAction = control - kNoAction; return DialogOutcome::Repaint;
        default: return DialogOutcome::None;
    }
}

PopupDrawList NormalKeyOptionsForm::paint(int32_t clientWidth, int32_t clientHeight) const {
    const PopupRect c = card_of(clientWidth, clientHeight);
    const int32_t L = c.left, T = c.top, R = c.right;
    const std::vector<DialogControl> k = controls(clientWidth, clientHeight);
    // Looks rectangles up by control number, so the drawing doesn't depend on the order of the
    // list.
    auto at = [&](int32_t id) { return control_rect(k, id); };
    PopupDrawList d;
    dialog_draw::background_and_card(d, clientWidth, clientHeight, c);
    dialog_draw::title(d, {L + 24, T + 10, R - 44, T + 36}, kTitle, kTitleFont);
    dialog_draw::close_mark(d, at(kClose), kTitleFont);

    dialog_draw::label(d, {L + 24, T + 50, R - 24, T + 72}, kHoldLabel, kLabelFont);
    dialog_draw::option_button(d, at(kRandomMove), kRandomMoveText, record_.holdEffect == 1, kLabelFont);
    dialog_draw::option_button(d, at(kFixedCentre), kFixedCentreText, record_.holdEffect == 2, kLabelFont);
    // A hold effect other than 1 or 2 highlights neither button, and the hint falls back to the
    // random-move text.
    d.text({L + 24, T + 108, R - 24, T + 122}, record_.holdEffect == 2 ? kFixedCentreHint : kRandomMoveHint, kHintFont,
           popup_theme().mutedText);

    dialog_draw::label(d, {L + 24, T + 123, R - 24, T + 138}, kRadiusLabel, kLabelFont);
    const PopupRect value{L + 72, T + 138, R - 72, T + 170};
    // The seed is taken unclamped, so this limits the display alone: a radius of 15000 shows as 20
    // while record_ keeps 15000 until a step button is clicked.
    const int32_t shown = std::clamp(record_.radius / 1000, kRadiusMin / 1000, kRadiusMax / 1000);
    dialog_draw::stepper(d, at(kRadiusMinus), value, at(kRadiusPlus), kRadiusValuePrefix + format_decimal(shown),
                         kLabelFont);
    d.text({L + 24, T + 172, R - 24, T + 188}, kRadiusHint, kHintFont, popup_theme().mutedText);

    dialog_draw::label(d, {L + 24, T + 190, R - 24, T + 210}, kSpecialLabel, kLabelFont);
    // Indexed by the action value, so the texts must stay in the order of kNoAction, kGetIn and
    // kGetOut.
    const char16_t* const specialTexts[] = {kNoActionText, kGetInText, kGetOutText};
    for (int32_t i = 0; i < 3; ++i) {
        dialog_draw::option_button(d, at(kNoAction + i), specialTexts[i], record_.specialAction == i, kLabelFont);
    }
    d.text({L + 24, T + 250, R - 24, T + 270}, kSpecialHint, kHintFont, popup_theme().mutedText);

    dialog_draw::cancel_button(d, at(kCancel), kLabelFont);
    dialog_draw::confirm_button(d, at(kConfirm), kLabelFont);
    return d;
}
