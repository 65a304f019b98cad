#pragma once
// The menu options dialog ("菜单设置"): one menu's radius, the two mouse factors of a wheel menu,
// or the wheel-scroll settings of an item or backpack menu.
#include <cstdint>
#include <vector>

#include "ui/dialogs/option_dialog_form.h"

struct PcMenuOptions {
    int32_t category = 2;  // PcMenuCategory
    double mouseFactorX = 0.5;
    double mouseFactorY = 0.5;
    int32_t radius = 50000;  // the menu's size in millionths
    int32_t passThroughA = 4;  // carried unchanged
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
inline constexpr double kFactorMin = 0.4, kFactorMax = 1.2, kFactorStep = 0.1;
inline constexpr int32_t kRadiusMin = 20000, kRadiusMax = 60000, kRadiusStep = 1000;
inline constexpr int32_t kSpeedMin = 1, kSpeedMax = 10;
inline constexpr int32_t kDistanceMin = 40, kDistanceMax = 800, kDistanceStep = 20;
inline constexpr int32_t kStepMin = 5, kStepMax = 120, kStepStep = 5;

enum Control : int32_t {
    kClose = 1, kCancel, kConfirm, kRadiusMinus, kRadiusPlus,
    kXMinus, kXPlus, kYMinus, kYPlus,                           // wheel layout
    kWheelToggle, kDirectionToggle, kSpeedMinus, kSpeedPlus,    // item layout
    kDistanceMinus, kDistancePlus, kStepMinus, kStepPlus,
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
    const std::vector<PopupFontSpec>& fonts() const override;
    std::vector<DialogControl> controls(int32_t clientWidth, int32_t clientHeight) const override;
    DialogOutcome click(int32_t control) override;
    void clamp_for_confirm() override { clamp_menu_options(record_); }
    PopupDrawList paint(int32_t clientWidth, int32_t clientHeight) const override;

    const PcMenuOptions& record() const { return record_; }

private:
    PopupRect card(int32_t clientWidth, int32_t clientHeight) const;
    PcMenuOptions record_;
};
