/*
 * Defines the record of a key binding's options, the sizes, limits and control numbers of its
 * dialog, and the form that edits a copy of that record. The seed is copied in and the edited copy
 * is read through record(), so the caller's own record is not changed by clicks.
 */
#pragma once
// The normal-key options dialog ("普通按键选项"): a key binding's hold effect, radius and special
// action. rangeA and rangeB only follow the radius down; moveTiming passes through.
#include <cstdint>
#include <vector>

#include "mapping/profile/element_limits.h"
#include "ui/dialogs/option_dialog_form.h"

struct PcNormalKeyOptions {
    int32_t holdEffect = 1;     // 1 "随机移动", 2 "不随机移动"
    int32_t specialAction = 0;  // PcKeySpecialAction 0..2
    int32_t radius = 30000;     // the binding's size in millionths
    int32_t rangeA = 3200;
    int32_t rangeB = 1800;
    int32_t moveTiming = 16;
};

namespace normal_key_options {

inline constexpr char16_t kClassName[] = u"ZandrelPcNormalKeyOptionsDialog";
inline constexpr char16_t kTitle[] = u"普通按键选项";
inline constexpr int32_t kWindowWidth = 480, kWindowHeight = 400;
// Smaller than the window by 40 across and 48 down, which leaves room for the window's frame and a
// margin around the card.
inline constexpr int32_t kCardWidth = 440, kCardHeight = 352;
inline constexpr int32_t kRadiusMin = pc_limits::kElementSize.low, kRadiusMax = pc_limits::kElementSize.high;
// One click moves the shown number by 1, as from 30 to 31.
inline constexpr int32_t kRadiusStep = 1000;

// Numbering starts at 1 because the hit test returns 0 for no control. kNoAction, kGetIn and
// kGetOut must stay adjacent and in this order, since the special action is worked out from their
// distance to kNoAction.
enum Control : int32_t {
    kClose = 1,
    kCancel,
    kConfirm,
    kRandomMove,
    kFixedCentre,
    kRadiusMinus,
    kRadiusPlus,
    kNoAction,
    kGetIn,
    kGetOut
};
// Positions in the list that fonts() returns; reorder both together.
enum Font : int32_t { kTitleFont = 0, kLabelFont = 1, kHintFont = 2 };

}  // namespace normal_key_options

class NormalKeyOptionsForm final : public OptionDialogForm {
public:
    explicit NormalKeyOptionsForm(const PcNormalKeyOptions& seed) : record_(seed) {}

    const char16_t* class_name() const override { return normal_key_options::kClassName; }
    const char16_t* title() const override { return normal_key_options::kTitle; }
    int32_t window_width() const override { return normal_key_options::kWindowWidth; }
    int32_t window_height() const override { return normal_key_options::kWindowHeight; }
    const std::vector<PopupFontStyle>& fonts() const override;
    std::vector<DialogControl> controls(int32_t clientWidth, int32_t clientHeight) const override;
    DialogOutcome click(int32_t control) override;
    PopupDrawList paint(int32_t clientWidth, int32_t clientHeight) const override;

    // Refers into the form, so it is valid only while the form lives and shows later clicks as
    // well.
    const PcNormalKeyOptions& record() const { return record_; }

private:
    PcNormalKeyOptions record_;
};
