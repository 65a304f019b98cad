/*
 * Holds the view-lock options being edited, places the dialog's controls, and turns clicks into
 * changes of the record. A click arrives as a control id, alters record_ and returns an outcome
 * telling the dialog whether to repaint or close. Both clicking and painting rely on the
 * rectangles from controls(), so picture and click areas agree. Stepper changes are clamped at
 * once, while a preset click leaves the numbers alone.
 */
#include "ui/dialogs/lock_options.h"

#include <algorithm>

namespace lock_options {
namespace {

// Ordered by slot mode: entry 0 belongs to mode 1 and to kPreset1.
constexpr const char16_t* kPresetTexts[] = {u"其他", u"三角|高能|使命|暗区", u"和平|无畏"};
constexpr char16_t kXLabel[] = u"鼠标 X 移动速度";
constexpr char16_t kYLabel[] = u"鼠标 Y 移动速度";
constexpr char16_t kDelayLabel[] = u"边界重按延迟";
constexpr char16_t kHint[] = u"倍率默认0.5";

// Top of the X, Y and delay stepper rows.
constexpr int32_t kRowTops[] = {114, 184, 254};
constexpr int32_t kRowHeight = 32;

}  // namespace
}  // namespace lock_options

using namespace lock_options;

void clamp_lock_options(PcLockOptions& options) {
    options.sensitivityX = std::clamp(options.sensitivityX, kSensitivityMin, kSensitivityMax);
    options.sensitivityY = std::clamp(options.sensitivityY, kSensitivityMin, kSensitivityMax);
    options.repressDelayMs = std::clamp(options.repressDelayMs, kDelayMin, kDelayMax);
}

const std::vector<PopupFontStyle>& LockOptionsForm::fonts() const {
    static const std::vector<PopupFontStyle> kFonts{{10, true}, {9, false}};
    return kFonts;
}

// The preset and stepper rows hang from the top, while cancel and confirm hang from the bottom, so
// a taller client only widens the gap between them. At 480 x 430 the cancel button is 24, 382 to
// 136, 416.
std::vector<DialogControl> LockOptionsForm::controls(int32_t clientWidth, int32_t clientHeight) const {
    // The card is the whole client area.
    const int32_t L = 0, T = 0, R = clientWidth, B = clientHeight;
    std::vector<DialogControl> k{
        {kCancel, {L + 24, B - 48, L + 136, B - 14}},  {kConfirm, {R - 136, B - 48, R - 24, B - 14}},
        {kPreset1, {L + 24, T + 38, L + 136, T + 72}}, {kPreset2, {L + 150, T + 38, L + 306, T + 72}},
        {kPreset3, {L + 320, T + 38, R - 24, T + 72}},
    };
    for (int32_t row = 0; row < 3; ++row) {
        const int32_t top = T + kRowTops[row];
        // Row and id are tied by arithmetic: the enum must keep each minus directly before its
        // plus, in X, Y, delay order. Row 1 gives kXMinus + 2, which is kYMinus.
        k.push_back({kXMinus + 2 * row, {L + 24, top, L + 64, top + kRowHeight}});
        k.push_back({kXPlus + 2 * row, {R - 64, top, R - 24, top + kRowHeight}});
    }
    return k;
}

DialogOutcome LockOptionsForm::click(int32_t control) {
    switch (control) {
        case kCancel: return DialogOutcome::Cancel;
        case kConfirm: return confirmed();
        case kPreset1:
        case kPreset2:
        // The mode follows from the id: kPreset2 - kPreset1 + 1 is 2. Returning here skips the
        // clamp below.
        case kPreset3: record_.slotMode = control - kPreset1 + 1; return DialogOutcome::Repaint;
        case kXMinus: record_.sensitivityX -= kSensitivityStep; break;
        case kXPlus: record_.sensitivityX += kSensitivityStep; break;
        case kYMinus: record_.sensitivityY -= kSensitivityStep; break;
        case kYPlus: record_.sensitivityY += kSensitivityStep; break;
        case kDelayMinus: record_.repressDelayMs -= 1; break;
        case kDelayPlus: record_.repressDelayMs += 1; break;
        default: return DialogOutcome::None;
    }
    // Shared by the six steppers. A step past a limit is pulled back, so 1.2 plus 0.1 stays 1.2;
    // the first step also brings the other two numbers into range.
    clamp_lock_options(record_);
    return DialogOutcome::Repaint;
}

PopupDrawList LockOptionsForm::paint(int32_t clientWidth, int32_t clientHeight) const {
    const int32_t L = 0, R = clientWidth;
    const std::vector<DialogControl> k = controls(clientWidth, clientHeight);
    auto at = [&](int32_t id) { return control_rect(k, id); };
    PopupDrawList d;
    dialog_draw::background_and_card(d, clientWidth, clientHeight, {0, 0, clientWidth, clientHeight});
    for (int32_t i = 0; i < 3; ++i) {
        // At most one preset is marked; a mode outside 1 to 3 marks none.
        dialog_draw::option_button(d, at(kPreset1 + i), kPresetTexts[i], record_.slotMode == i + 1, kLabelFont);
    }
    const char16_t* const labels[] = {kXLabel, kYLabel, kDelayLabel};
    // Labels, values and kRowTops are indexed by the same row number, so their orders must stay
    // the same.
    const std::u16string values[] = {u"X " + format_tenths(record_.sensitivityX),
                                     u"Y " + format_tenths(record_.sensitivityY),
                                     u"重按 " + format_decimal(record_.repressDelayMs) + u"ms"};
    for (int32_t row = 0; row < 3; ++row) {
        const int32_t top = kRowTops[row];
        // The caption sits above its row: for the first, from 88 to 110, below the presets, which
        // end at 72.
        dialog_draw::label(d, {L + 24, top - 26, R - 24, top - 4}, labels[row], kLabelFont);
        // The value box starts 8 pixels after the minus button and ends 8 before the plus.
        dialog_draw::stepper(d, at(kXMinus + 2 * row), {L + 72, top, R - 72, top + kRowHeight}, at(kXPlus + 2 * row),
                             values[row], kLabelFont);
    }
    d.text({L + 24, kRowTops[2] + kRowHeight + 8, R - 24, kRowTops[2] + kRowHeight + 30}, kHint, kHintFont,
           popup_theme().mutedText);
    dialog_draw::cancel_button(d, at(kCancel), kLabelFont);
    dialog_draw::confirm_button(d, at(kConfirm), kLabelFont);
    return d;
}
