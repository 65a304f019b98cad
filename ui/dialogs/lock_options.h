#pragma once
// The view-lock options dialog ("视角设置"): the first view lock's slot mode as game presets, its
// two mouse sensitivities and its re-press delay.
#include <cstdint>
#include <vector>

#include "mapping/profile/element_limits.h"
#include "ui/dialogs/option_dialog_form.h"

struct PcLockOptions {
    int32_t slotMode = 3;  // PcLockSlotMode 1..3
    double sensitivityX = 0.5;
    double sensitivityY = 0.5;
    int32_t repressDelayMs = 5;
};

namespace lock_options {

inline constexpr char16_t kClassName[] = u"ZandrelPcLockOptionsDialog";
inline constexpr char16_t kTitle[] = u"视角设置";
inline constexpr int32_t kWindowWidth = 480, kWindowHeight = 430;
inline constexpr double kSensitivityMin = pc_limits::kSensitivity.low, kSensitivityMax = pc_limits::kSensitivity.high;
inline constexpr double kSensitivityStep = 0.1;
inline constexpr int32_t kDelayMin = pc_limits::kRepressDelayDialog.low,
                         kDelayMax = pc_limits::kRepressDelayDialog.high;

enum Control : int32_t {
    kCancel = 1,
    kConfirm,
    kPreset1,
    kPreset2,
    kPreset3,
    kXMinus,
    kXPlus,
    kYMinus,
    kYPlus,
    kDelayMinus,
    kDelayPlus
};
enum Font : int32_t { kLabelFont = 0, kHintFont = 1 };

}  // namespace lock_options

// Sensitivities to 0.1..1.2, the delay to 2..40 ms; the slot mode is left as it is.
void clamp_lock_options(PcLockOptions& options);

class LockOptionsForm final : public OptionDialogForm {
public:
    // The seed is shown as it is until the first stepper click.
    explicit LockOptionsForm(const PcLockOptions& seed) : record_(seed) {}

    const char16_t* class_name() const override { return lock_options::kClassName; }
    const char16_t* title() const override { return lock_options::kTitle; }
    int32_t window_width() const override { return lock_options::kWindowWidth; }
    int32_t window_height() const override { return lock_options::kWindowHeight; }
    const std::vector<PopupFontStyle>& fonts() const override;
    std::vector<DialogControl> controls(int32_t clientWidth, int32_t clientHeight) const override;
    DialogOutcome click(int32_t control) override;
    void clamp_for_confirm() override { clamp_lock_options(record_); }
    PopupDrawList paint(int32_t clientWidth, int32_t clientHeight) const override;

    const PcLockOptions& record() const { return record_; }

private:
    PcLockOptions record_;
};
