#pragma once
// The compass options dialog ("轮盘设置"): the first compass's motion parameters in two option
// groups, two toggles and twelve sliders that are dragged with the mouse.
#include <cstdint>
#include <vector>

#include "ui/dialogs/option_dialog_form.h"

struct PcCompassOptions {
    int32_t mode = 1;  // 1 "固定", 2 "晃动"
    bool reverse = false;
    int32_t innerRadius = 100000;  // millionths
    int32_t outerRadius = 230000;
    int32_t speedX = 15;
    int32_t speedY = 15;
    int32_t forwardSector = 60;
    int32_t diagonalSector = 50;
    int32_t minSector = 33;
    int32_t maxSector = 66;
    int32_t sectorSpeed = 2;
    bool mouseSteady = false;
    int32_t mouseMax = 33;
    int32_t mouseSpeed = 25;
    int32_t duration = 4000;  // ms
};

namespace compass_options {

inline constexpr char16_t kClassName[] = u"ZandrelPcCompassOptionsDialog";
inline constexpr char16_t kTitle[] = u"轮盘设置";
inline constexpr int32_t kWindowWidth = 600, kWindowHeight = 620;
inline constexpr int32_t kCardWidth = 560, kCardHeight = 530;

enum Control : int32_t { kClose = 1, kCancel, kConfirm, kFixed, kShake, kReverse, kMouseSteady };
enum Slider : int32_t {
    kNoSlider = 0,
    kInnerRadius = 1,
    kOuterRadius,
    kSpeedX,
    kSpeedY,
    kForwardSector,
    kDiagonalSector,
    kMinSector,
    kMaxSector,
    kSectorSpeed,
    kMouseMax,
    kMouseSpeed,
    kDuration
};
inline constexpr int32_t kSliderCount = 12;
enum Font : int32_t { kTitleFont = 0, kLabelFont = 1, kValueFont = 2 };

// One slider's place: its track (12 pixels high) and the band in which a press grabs it.
struct SliderGeometry {
    PopupRect track;
    PopupRect band;
};
SliderGeometry slider_geometry(int32_t slider, const PopupRect& card);
PopupRect card_rect(int32_t clientWidth, int32_t clientHeight);

// The slider under a client point, kNoSlider when none.
int32_t slider_at(const PopupRect& card, int32_t x, int32_t y);

// What a slider shows: its value in its own unit, its range and unit text.
struct SliderReading {
    int32_t value = 0;
    int32_t minimum = 0;
    int32_t maximum = 0;
    const char16_t* unit = u"";
    const char16_t* label = u"";
};
SliderReading read_slider(const PcCompassOptions& options, int32_t slider);

// The knob's x for a value: trackLeft + round((value - min) / max(max - min, 1) * width).
int32_t knob_x(const PopupRect& track, int32_t value, int32_t minimum, int32_t maximum);
// One slider: label left of the track, the track, its filled part and knob, the value below.
void draw_slider_row(PopupDrawList& d, int32_t labelFont, int32_t valueFont, const PopupRect& track,
                     const std::u16string& label, int32_t value, int32_t minimum, int32_t maximum,
                     const std::u16string& unit);

}  // namespace compass_options

// The dialog's ranges (narrower than the profile file's in places): radii in whole thousands,
// inner 80..150, outer 90..250 and at least 30 above inner; the rest per field.
void clamp_compass_options(PcCompassOptions& options);

class CompassOptionsForm final : public OptionDialogForm {
public:
    // The seed is clamped at once.
    explicit CompassOptionsForm(const PcCompassOptions& seed);

    const char16_t* class_name() const override { return compass_options::kClassName; }
    const char16_t* title() const override { return compass_options::kTitle; }
    int32_t window_width() const override { return compass_options::kWindowWidth; }
    int32_t window_height() const override { return compass_options::kWindowHeight; }
    const std::vector<PopupFontStyle>& fonts() const override;
    std::vector<DialogControl> controls(int32_t clientWidth, int32_t clientHeight) const override;
    DialogOutcome click(int32_t control) override;
    void clamp_for_confirm() override { clamp_compass_options(record_); }
    PopupDrawList paint(int32_t clientWidth, int32_t clientHeight) const override;

    DialogOutcome press(int32_t x, int32_t y, int32_t clientWidth, int32_t clientHeight) override;
    DialogOutcome move(int32_t x, int32_t y, int32_t clientWidth, int32_t clientHeight) override;
    DialogOutcome release(int32_t x, int32_t y, int32_t clientWidth, int32_t clientHeight) override;
    void cancel_drag() override { dragged_ = compass_options::kNoSlider; }
    bool dragging() const override { return dragged_ != compass_options::kNoSlider; }

    // Sets a slider's value from the pointer's x, then clamps the record.
    void drag_slider(int32_t slider, int32_t x, const PopupRect& card);

    const PcCompassOptions& record() const { return record_; }

private:
    PcCompassOptions record_;
    int32_t dragged_ = compass_options::kNoSlider;
};
