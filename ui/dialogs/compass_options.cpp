#include "ui/dialogs/compass_options.h"

#include <algorithm>
#include <cmath>

namespace compass_options {
namespace {

constexpr int32_t kLeftTrackLeft = 96, kLeftTrackRight = 248;   // from the card's left
constexpr int32_t kRightTrackLeft = 368, kRightTrackInset = 24;  // right track ends 24 inside the card
constexpr int32_t kLeftBandLeft = 90, kLeftBandRight = 254;
constexpr int32_t kRightBandLeft = 362, kRightBandInset = 18;
constexpr int32_t kTrackHeight = 12;
constexpr int32_t kBandAbove = 10, kBandBelow = 32;  // band = track top - 10 .. track top + 32

struct SliderPlace {
    bool right;
    int32_t trackTop;  // from the card's top
};
// By slider id - 1.
constexpr SliderPlace kPlaces[kSliderCount] = {
    {false, 96}, {true, 96}, {false, 144}, {true, 144}, {false, 212}, {true, 212},
    {false, 260}, {true, 260}, {false, 308}, {false, 376}, {true, 376}, {false, 424},
};

constexpr char16_t kBasicSection[] = u"基础";
constexpr char16_t kShakeSection[] = u"晃动";
constexpr char16_t kSteadyLabel[] = u"鼠标稳定";
constexpr char16_t kMouseHint[] = u"鼠标左/右键触发后，数秒内回到当前方向并使用小扇区稳定移动。";
constexpr char16_t kPercent[] = u"%";

int32_t round_half_away(double v) { return static_cast<int32_t>(std::lround(v)); }

}  // namespace

PopupRect card_rect(int32_t clientWidth, int32_t clientHeight) {
    return centred_rect(clientWidth, clientHeight, kCardWidth, kCardHeight);
}

SliderGeometry slider_geometry(int32_t slider, const PopupRect& card) {
    if (slider < 1 || slider > kSliderCount) return {};
    const SliderPlace& p = kPlaces[slider - 1];
    const int32_t top = card.top + p.trackTop;
    SliderGeometry g;
    if (p.right) {
        g.track = {card.left + kRightTrackLeft, top, card.right - kRightTrackInset, top + kTrackHeight};
        g.band = {card.left + kRightBandLeft, top - kBandAbove, card.right - kRightBandInset, top + kBandBelow};
    } else {
        g.track = {card.left + kLeftTrackLeft, top, card.left + kLeftTrackRight, top + kTrackHeight};
        g.band = {card.left + kLeftBandLeft, top - kBandAbove, card.left + kLeftBandRight, top + kBandBelow};
    }
    return g;
}

int32_t slider_at(const PopupRect& card, int32_t x, int32_t y) {
    for (int32_t s = 1; s <= kSliderCount; ++s) {
        if (slider_geometry(s, card).band.contains(x, y)) return s;
    }
    return kNoSlider;
}

SliderReading read_slider(const PcCompassOptions& o, int32_t slider) {
    switch (slider) {
        case kInnerRadius: return {o.innerRadius / 1000, 80, 150, u"", u"内半径"};
        case kOuterRadius: return {o.outerRadius / 1000, 90, 250, u"", u"外半径"};
        case kSpeedX: return {o.speedX, 15, 30, u"", u"X速度"};
        case kSpeedY: return {o.speedY, 15, 30, u"", u"Y速度"};
        case kForwardSector: return {o.forwardSector, 25, 110, kPercent, u"正向扇区"};
        case kDiagonalSector: return {o.diagonalSector, 15, 60, kPercent, u"斜向扇区"};
        case kMinSector: return {o.minSector, 5, 95, kPercent, u"最小扇区"};
        case kMaxSector: return {o.maxSector, 6, 100, kPercent, u"最大扇区"};
        case kSectorSpeed: return {o.sectorSpeed, 1, 10, kPercent, u"扇区速度"};
        case kMouseMax: return {o.mouseMax, 5, 80, kPercent, u"鼠标最大"};
        case kMouseSpeed: return {o.mouseSpeed, 5, 50, kPercent, u"鼠标速度"};
        case kDuration: return {o.duration / 1000, 1, 8, u"s", u"持续秒"};
        default: return {};
    }
}

int32_t knob_x(const PopupRect& track, int32_t value, int32_t minimum, int32_t maximum) {
    const double span = std::max(maximum - minimum, 1);
    const double width = std::max(track.width(), 1);
    return track.left + round_half_away((std::clamp(value, minimum, maximum) - minimum) / span * width);
}

void draw_slider_row(PopupDrawList& d, int32_t labelFont, int32_t valueFont, const PopupRect& track,
                     const std::u16string& label, int32_t value, int32_t minimum, int32_t maximum,
                     const std::u16string& unit) {
    const PopupTheme& theme = popup_theme();
    d.text({track.left - 84, track.top - 4, track.left - 8, track.bottom + 4}, label, labelFont, theme.mutedText);
    const PopupRect grown{track.left - 1, track.top - 1, track.right + 1, track.bottom + 1};
    d.fill_round_rect(grown, 7, theme.field);
    d.stroke_round_rect(grown, 7, theme.border, 1);
    const int32_t kx = knob_x(track, value, minimum, maximum);
    d.fill_round_rect({track.left, track.top, kx, track.bottom}, 6, theme.accent);
    const PopupRect knob{kx - 7, track.top - 5, kx + 7, track.bottom + 5};
    d.fill_round_rect(knob, 7, theme.text);
    d.stroke_round_rect(knob, 7, theme.confirm, 1);
    d.text({track.left, track.bottom + 2, track.right, track.bottom + 18}, format_decimal(value) + unit, valueFont,
           theme.mutedText, PopupTextAlign::Centre);
}

}  // namespace compass_options

using namespace compass_options;

void clamp_compass_options(PcCompassOptions& o) {
    const int32_t inner = std::clamp(o.innerRadius / 1000, 80, 150);
    o.innerRadius = inner * 1000;
    o.outerRadius = std::max(std::clamp(o.outerRadius / 1000, 90, 250), inner + 30) * 1000;
    o.speedX = std::clamp(o.speedX, 15, 30);
    o.speedY = std::clamp(o.speedY, 15, 30);
    o.forwardSector = std::clamp(o.forwardSector, 25, 110);
    o.diagonalSector = std::clamp(o.diagonalSector, 15, 60);
    o.minSector = std::clamp(o.minSector, 5, 95);
    o.maxSector = std::max(std::clamp(o.maxSector, 6, 100), o.minSector + 1);
    o.sectorSpeed = std::clamp(o.sectorSpeed, 1, 10);
    o.mouseMax = std::clamp(o.mouseMax, 5, 80);
    o.mouseSpeed = std::clamp(o.mouseSpeed, 5, 50);
    o.duration = std::clamp(o.duration, 1000, 8000);
}

CompassOptionsForm::CompassOptionsForm(const PcCompassOptions& seed) : record_(seed) { clamp_compass_options(record_); }

const std::vector<PopupFontSpec>& CompassOptionsForm::fonts() const {
    static const std::vector<PopupFontSpec> kFonts{{12, true}, {9, true}, {8, false}};
    return kFonts;
}

std::vector<DialogControl> CompassOptionsForm::controls(int32_t clientWidth, int32_t clientHeight) const {
    const PopupRect c = card_rect(clientWidth, clientHeight);
    const int32_t L = c.left, T = c.top, R = c.right, B = c.bottom;
    return {
        {kClose, {R - 34, T + 8, R - 10, T + 32}},
        {kCancel, {L + 20, B - 44, L + 132, B - 14}},
        {kConfirm, {R - 132, B - 44, R - 20, B - 14}},
        {kFixed, {L + 20, T + 40, L + 148, T + 66}},
        {kShake, {L + 160, T + 40, L + 288, T + 66}},
        {kReverse, {L + 300, T + 40, R - 20, T + 66}},
        {kMouseSteady, {L + 288, T + 302, R - 24, T + 328}},
    };
}

DialogOutcome CompassOptionsForm::click(int32_t control) {
    switch (control) {
        case kClose:
        case kCancel:
            return DialogOutcome::Cancel;
        case kConfirm:
            return confirmed();
        case kFixed:
        case kShake:
            record_.mode = control == kFixed ? 1 : 2;
            return DialogOutcome::Repaint;
        case kReverse:
            record_.reverse = !record_.reverse;
            return DialogOutcome::Repaint;
        case kMouseSteady:
            record_.mouseSteady = !record_.mouseSteady;
            return DialogOutcome::Repaint;
        default:
            return DialogOutcome::None;
    }
}

void CompassOptionsForm::drag_slider(int32_t slider, int32_t x, const PopupRect& card) {
    const PopupRect track = slider_geometry(slider, card).track;
    if (track.width() <= 0) return;
    const double t = static_cast<double>(std::clamp(x, track.left, track.right) - track.left) / track.width();
    auto steps = [t](int32_t count) { return static_cast<int32_t>(std::lround(count * t)); };
    PcCompassOptions& o = record_;
    switch (slider) {
        case kInnerRadius: o.innerRadius = steps(70) * 1000 + 80000; break;
        case kOuterRadius: o.outerRadius = steps(160) * 1000 + 90000; break;
        case kSpeedX: o.speedX = steps(15) + 15; break;
        case kSpeedY: o.speedY = steps(15) + 15; break;
        case kForwardSector: o.forwardSector = steps(85) + 25; break;
        case kDiagonalSector: o.diagonalSector = steps(45) + 15; break;
        case kMinSector: o.minSector = steps(90) + 5; break;
        case kMaxSector: o.maxSector = steps(94) + 6; break;
        case kSectorSpeed: o.sectorSpeed = steps(9) + 1; break;
        case kMouseMax: o.mouseMax = steps(75) + 5; break;
        case kMouseSpeed: o.mouseSpeed = steps(45) + 5; break;
        case kDuration: o.duration = steps(7) * 1000 + 1000; break;
        default: return;
    }
    clamp_compass_options(o);
}

DialogOutcome CompassOptionsForm::press(int32_t x, int32_t y, int32_t clientWidth, int32_t clientHeight) {
    const PopupRect card = card_rect(clientWidth, clientHeight);
    const int32_t slider = slider_at(card, x, y);
    if (slider == kNoSlider) return DialogOutcome::None;
    dragged_ = slider;
    drag_slider(slider, x, card);
    return DialogOutcome::Repaint;
}

DialogOutcome CompassOptionsForm::move(int32_t x, int32_t, int32_t clientWidth, int32_t clientHeight) {
    if (!dragging()) return DialogOutcome::None;
    drag_slider(dragged_, x, card_rect(clientWidth, clientHeight));
    return DialogOutcome::Repaint;
}

DialogOutcome CompassOptionsForm::release(int32_t x, int32_t y, int32_t clientWidth, int32_t clientHeight) {
    if (!dragging()) return OptionDialogForm::release(x, y, clientWidth, clientHeight);
    drag_slider(dragged_, x, card_rect(clientWidth, clientHeight));
    dragged_ = kNoSlider;
    return DialogOutcome::Repaint;
}

PopupDrawList CompassOptionsForm::paint(int32_t clientWidth, int32_t clientHeight) const {
    const PopupRect c = card_rect(clientWidth, clientHeight);
    const int32_t L = c.left, T = c.top, R = c.right;
    const std::vector<DialogControl> k = controls(clientWidth, clientHeight);
    auto at = [&](int32_t id) { return control_rect(k, id); };
    PopupDrawList d;
    dialog_draw::background_and_card(d, clientWidth, clientHeight, c);
    dialog_draw::title(d, {L + 20, T + 8, R - 44, T + 32}, kTitle, kTitleFont);
    dialog_draw::close_mark(d, at(kClose), kTitleFont);
    dialog_draw::option_button(d, at(kFixed), u"固定", record_.mode == 1, kLabelFont);
    dialog_draw::option_button(d, at(kShake), u"晃动", record_.mode == 2, kLabelFont);
    dialog_draw::option_button(d, at(kReverse), record_.reverse ? u"反转开" : u"反转关", record_.reverse, kLabelFont);
    dialog_draw::label(d, {L + 20, T + 70, L + 200, T + 86}, kBasicSection, kLabelFont);
    dialog_draw::label(d, {L + 20, T + 184, L + 200, T + 200}, kShakeSection, kLabelFont);
    for (int32_t s = 1; s <= kSliderCount; ++s) {
        const SliderReading r = read_slider(record_, s);
        draw_slider_row(d, kLabelFont, kValueFont, slider_geometry(s, c).track, r.label, r.value, r.minimum,
                        r.maximum, r.unit);
    }
    dialog_draw::label(d, {L + 288, T + 284, L + 360, T + 300}, kSteadyLabel, kLabelFont);
    dialog_draw::option_button(d, at(kMouseSteady), record_.mouseSteady ? u"鼠标稳定：开" : u"鼠标稳定：关",
                               record_.mouseSteady, kLabelFont);
    d.text({L + 20, T + 458, R - 20, T + 478}, kMouseHint, kValueFont, popup_theme().mutedText);
    dialog_draw::cancel_button(d, at(kCancel), kLabelFont);
    dialog_draw::confirm_button(d, at(kConfirm), kLabelFont);
    return d;
}
