#pragma once
// The menu options dialog ("菜单设置"): one menu's radius, the two mouse factors of a wheel menu,
// or the wheel-scroll settings of an item or backpack menu.
#include <cstdint>
#include <vector>

#include "mapping/profile/element_limits.h"
#include "ui/dialogs/option_dialog_form.h"

struct PcMenuOptions {
    int32_t category = 2;  // PcMenuCategory
    double mouseFactorX = 0.5;
    double mouseFactorY = 0.5;
    int32_t radius = pc_limits::kMenuSizeDefault;  // the menu's size in millionths
    int32_t passThroughA = 4;                      // carried unchanged
    int32_t passThroughB = 4;
    bool wheelScroll = false;
    bool wheelReverse = false;
    int32_t wheelSpeed = 5;
    int32_t wheelMaxDistance = 200;
    int32_t wheelStep = 20;
};

namespace menu_options {

inline constexpr char16_t kClassName[] = u"ZandrelPcMenuOptionsDialog";
inline constexpr char16_t kTitle[] = u"菜单设置";
inline constexpr double kFactorMin = pc_limits::kMouseFactorEdit.low, kFactorMax = pc_limits::kMouseFactorEdit.high;
inline constexpr double kFactorStep = 0.1;
inline constexpr int32_t kRadiusMin = pc_limits::kElementSize.low, kRadiusMax = pc_limits::kElementSize.high;
inline constexpr int32_t kRadiusStep = 1000;
inline constexpr int32_t kSpeedMin = pc_limits::kWheelSpeed.low, kSpeedMax = pc_limits::kWheelSpeed.high;
inline constexpr int32_t kDistanceMin = pc_limits::kWheelMaxDistance.low,
                         kDistanceMax = pc_limits::kWheelMaxDistance.high;
inline constexpr int32_t kDistanceStep = 20;
inline constexpr int32_t kStepMin = pc_limits::kWheelStep.low, kStepMax = pc_limits::kWheelStep.high;
inline constexpr int32_t kStepStep = 5;

enum Control : int32_t {
    kClose = 1,
    kCancel,
    kConfirm,
    kRadiusMinus,
    kRadiusPlus,
    kXMinus,
    kXPlus,
    kYMinus,
    kYPlus,  // wheel layout
    kWheelToggle,
    kDirectionToggle,
    kSpeedMinus,
    kSpeedPlus,  // item layout
    kDistanceMinus,
    kDistancePlus,
    kStepMinus,
    kStepPlus,
};
enum Font : int32_t { kTitleFont = 0, kLabelFont = 1, kHintFont = 2 };

// Categories 3 to 6 use the item layout, every other the wheel layout.
bool uses_item_layout(int32_t category);
struct Size {
    int32_t width = 0;
    int32_t height = 0;
};
Size window_size(int32_t category);
Size card_size(int32_t category);

}  // namespace menu_options

// Mouse factors 0.4..1.2, radius 20000..60000, wheel speed 1..10, distance 40..800, step 5..120.
void clamp_menu_options(PcMenuOptions& options);

class MenuOptionsForm final : public OptionDialogForm {
public:
    // The seed is clamped at once.
    explicit MenuOptionsForm(const PcMenuOptions& seed);

    const char16_t* class_name() const override { return menu_options::kClassName; }
    const char16_t* title() const override { return menu_options::kTitle; }
    int32_t window_width() const override { return menu_options::window_size(record_.category).width; }
    int32_t window_height() const override { return menu_options::window_size(record_.category).height; }
    const std::vector<PopupFontStyle>& fonts() const override;
    std::vector<DialogControl> controls(int32_t clientWidth, int32_t clientHeight) const override;
    DialogOutcome click(int32_t control) override;
    void clamp_for_confirm() override { clamp_menu_options(record_); }
    PopupDrawList paint(int32_t clientWidth, int32_t clientHeight) const override;

    const PcMenuOptions& record() const { return record_; }

private:
    PopupRect card(int32_t clientWidth, int32_t clientHeight) const;
    PcMenuOptions record_;
};
