/*
 * Places, paints and edits the sliders and buttons of the compass dialog. No layout is stored:
 * press, move, release and paint each centre the card in the current client area and derive the
 * places from it, so hit tests and drawing agree. read_slider turns a record field into a shown
 * value with its range, for painting and dragging alike. drag_slider goes the other way, writes
 * the pointer's position into the record and lets clamp_compass_options settle the fields that
 * depend on each other. Between press and release, dragged_ holds the slider's id.
 */
#include "ui/dialogs/compass_options.h"

#include <algorithm>
#include <cmath>

#include "mapping/profile/element_limits.h"

namespace compass_options {
namespace {

constexpr int32_t kLeftTrackLeft = 96, kLeftTrackRight = 248;    // from the card's left
constexpr int32_t kRightTrackLeft = 368, kRightTrackInset = 24;  // right track ends 24 inside the card
// The bands reach 6 beyond each end of their track (90 against 96, 254 against 248), so a press
// just past an end still grabs the slider.
constexpr int32_t kLeftBandLeft = 90, kLeftBandRight = 254;
constexpr int32_t kRightBandLeft = 362, kRightBandInset = 18;
constexpr int32_t kTrackHeight = 12;
// A band is 42 high and the nearest rows in a column are 48 apart, so bands do not overlap: the
// row at 96 covers 86 to 128, the one at 144 starts at 134.
constexpr int32_t kBandAbove = 10, kBandBelow = 32;  // band = track top - 10 .. track top + 32

// The order of kPlaces must follow the Slider enum: kSectorSpeed, id 9, takes the entry {false,
// 308}. The right column has no slider at 308 because the steady button sits there.
struct SliderPlace {
    bool right;
    int32_t trackTop;  // from the card's top
};
// By slider id - 1.
constexpr SliderPlace kPlaces[kSliderCount] = {
    {false, 96},  {true, 96},  {false, 144}, {true, 144},  {false, 212}, {true, 212},
    {false, 260}, {true, 260}, {false, 308}, {false, 376}, {true, 376},  {false, 424},
};

constexpr char16_t kBasicSection[] = u"基础";
constexpr char16_t kShakeSection[] = u"晃动";
constexpr char16_t kSteadyLabel[] = u"鼠标稳定";
constexpr char16_t kMouseHint[] = u"鼠标左/右键触发后，数秒内回到当前方向并使用小扇区稳定移动。";
constexpr char16_t kPercent[] = u"%";

int32_t round_half_away(double v) { return static_cast<int32_t>(std::lround(v)); }

// The radii (millionths) and the duration (ms) move in whole thousands and are shown in thousands.
constexpr int32_t kThousand = 1000;
// Integer division drops any part below a thousand, for these limits as for the values in
// read_slider.
constexpr PcLimit in_thousands(PcLimit millionths) { return {millionths.low / kThousand, millionths.high / kThousand}; }
constexpr PcLimit kInnerShown = in_thousands(pc_limits::kInnerRadiusEdit);
constexpr PcLimit kOuterShown = in_thousands(pc_limits::kOuterRadius);
constexpr PcLimit kDurationShown = in_thousands(pc_limits::kCompassDuration);

}  // namespace

PopupRect card_rect(int32_t clientWidth, int32_t clientHeight) {
    return centred_rect(clientWidth, clientHeight, kCardWidth, kCardHeight);
}

// An id outside 1 to kSliderCount gives an empty geometry, which drag_slider recognises by its
// track width. Right tracks end relative to the card's right edge, so on a card 560 wide they run
// from 368 to 536.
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

// Since the bands do not overlap, the first hit is the only one.
int32_t slider_at(const PopupRect& card, int32_t x, int32_t y) {
    for (int32_t s = 1; s <= kSliderCount; ++s) {
        if (slider_geometry(s, card).band.contains(x, y)) return s;
    }
    return kNoSlider;
}

namespace {
SliderReading reading(int32_t value, PcLimit range, const char16_t* unit, const char16_t* label) {
    return {value, range.low, range.high, unit, label};
}
}  // namespace

// An outer radius of 230000 reads 230 and a duration of 4500 ms reads 4. An unknown id gives a
// reading with the range 0 to 0.
SliderReading read_slider(const PcCompassOptions& o, int32_t slider) {
    switch (slider) {
        case kInnerRadius: return reading(o.innerRadius / kThousand, kInnerShown, u"", u"内半径");
        case kOuterRadius: return reading(o.outerRadius / kThousand, kOuterShown, u"", u"外半径");
        case kSpeedX: return reading(o.speedX, pc_limits::kCompassSpeedEdit, u"", u"X速度");
        case kSpeedY: return reading(o.speedY, pc_limits::kCompassSpeedEdit, u"", u"Y速度");
        case kForwardSector: return reading(o.forwardSector, pc_limits::kForwardSectorEdit, kPercent, u"正向扇区");
        case kDiagonalSector: return reading(o.diagonalSector, pc_limits::kDiagonalSectorEdit, kPercent, u"斜向扇区");
        case kMinSector: return reading(o.minSector, pc_limits::kMinSector, kPercent, u"最小扇区");
        case kMaxSector: return reading(o.maxSector, pc_limits::kMaxSector, kPercent, u"最大扇区");
        case kSectorSpeed: return reading(o.sectorSpeed, pc_limits::kSectorSpeedEdit, kPercent, u"扇区速度");
        case kMouseMax: return reading(o.mouseMax, pc_limits::kMouseMax, kPercent, u"鼠标最大");
        case kMouseSpeed: return reading(o.mouseSpeed, pc_limits::kMouseSpeed, kPercent, u"鼠标速度");
        case kDuration: return reading(o.duration / kThousand, kDurationShown, u"s", u"持续秒");
        default: return {};
    }
}

// A value outside the range puts the knob at an end, and a span of at least 1 avoids a division by
// zero. For 100 in a range of 80 to 150 on a track 152 wide, 20 / 70 * 152 is 43.4, so the knob
// stands 43 right of the track's left.
int32_t knob_x(const PopupRect& track, int32_t value, int32_t minimum, int32_t maximum) {
    const double span = std::max(maximum - minimum, 1);
    const double width = std::max(track.width(), 1);
    return track.left + round_half_away((std::clamp(value, minimum, maximum) - minimum) / span * width);
}

// The parts go from back to front: the grown field leaves a rim of one pixel around the track, the
// accent fills it up to the knob's centre, and the knob covers the accent's end.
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

// The order matters: inner comes before outer and minSector before maxSector, because the second
// of each pair is raised to fit the first.
void clamp_compass_options(PcCompassOptions& o) {
    namespace L = pc_limits;
    const int32_t inner = kInnerShown.clamp(o.innerRadius / kThousand);
    o.innerRadius = inner * kThousand;
    // With inner 150 and outer 100, the gap of 30 lifts outer to 180. Inner cannot exceed 150, so
    // the gap does not push outer past its limit of 250.
    const int32_t outer = std::max(kOuterShown.clamp(o.outerRadius / kThousand), inner + L::kRadiusGapEdit / kThousand);
    o.outerRadius = outer * kThousand;
    o.speedX = L::kCompassSpeedEdit.clamp(o.speedX);
    o.speedY = L::kCompassSpeedEdit.clamp(o.speedY);
    o.forwardSector = L::kForwardSectorEdit.clamp(o.forwardSector);
    o.diagonalSector = L::kDiagonalSectorEdit.clamp(o.diagonalSector);
    o.minSector = L::kMinSector.clamp(o.minSector);
    // A maximum at or below the minimum becomes the minimum plus 1.
    o.maxSector = std::max(L::kMaxSector.clamp(o.maxSector), o.minSector + 1);
    o.sectorSpeed = L::kSectorSpeedEdit.clamp(o.sectorSpeed);
    o.mouseMax = L::kMouseMax.clamp(o.mouseMax);
    o.mouseSpeed = L::kMouseSpeed.clamp(o.mouseSpeed);
    // Unlike the radii, the duration is not rounded to thousands here, so 4500 within the range
    // stays 4500.
    o.duration = L::kCompassDuration.clamp(o.duration);
}

CompassOptionsForm::CompassOptionsForm(const PcCompassOptions& seed) : record_(seed) { clamp_compass_options(record_); }

// The Font enum indexes this list, so title, label and value must keep their order. The vector is
// static, so the returned reference outlives the form.
const std::vector<PopupFontStyle>& CompassOptionsForm::fonts() const {
    static const std::vector<PopupFontStyle> kFonts{{12, true}, {9, true}, {8, false}};
    return kFonts;
}

// paint looks up these same rectangles, so moving a control here moves its picture too. The steady
// button starts at 302, below the band of the kMaxSector slider, which ends at 292.
std::vector<DialogControl> CompassOptionsForm::controls(int32_t clientWidth, int32_t clientHeight) const {
    const PopupRect c = card_rect(clientWidth, clientHeight);
    const int32_t L = c.left, T = c.top, R = c.right, B = c.bottom;
    return {
        {kClose, {R - 34, T + 8, R - 10, T + 32}},           {kCancel, {L + 20, B - 44, L + 132, B - 14}},
        {kConfirm, {R - 132, B - 44, R - 20, B - 14}},       {kFixed, {L + 20, T + 40, L + 148, T + 66}},
        {kShake, {L + 160, T + 40, L + 288, T + 66}},        {kReverse, {L + 300, T + 40, R - 20, T + 66}},
        {kMouseSteady, {L + 288, T + 302, R - 24, T + 328}},
    };
}

DialogOutcome CompassOptionsForm::click(int32_t control) {
    switch (control) {
        case kClose:
        case kCancel: return DialogOutcome::Cancel;
        case kConfirm: return confirmed();
        case kFixed:
        case kShake: record_.mode = control == kFixed ? 1 : 2; return DialogOutcome::Repaint;
        case kReverse: record_.reverse = !record_.reverse; return DialogOutcome::Repaint;
        case kMouseSteady: record_.mouseSteady = !record_.mouseSteady; return DialogOutcome::Repaint;
        default: return DialogOutcome::None;
    }
}

void CompassOptionsForm::drag_slider(int32_t slider, int32_t x, const PopupRect& card) {
    const PopupRect track = slider_geometry(slider, card).track;
    // An unknown id has an empty track; returning here also keeps the next line from dividing by
    // zero.
    if (track.width() <= 0) return;
    const double t = static_cast<double>(std::clamp(x, track.left, track.right) - track.left) / track.width();
    // The slider's range, shown as it is, runs along the track.
    const SliderReading r = read_slider(record_, slider);
    // Halfway along the track t is 0.5, so a range of 80 to 150 gives 80 + 35 = 115, stored as
    // 115000 for a radius.
    const int32_t v = r.minimum + static_cast<int32_t>(std::lround((r.maximum - r.minimum) * t));
    PcCompassOptions& o = record_;
    switch (slider) {
        case kInnerRadius: o.innerRadius = v * kThousand; break;
        case kOuterRadius: o.outerRadius = v * kThousand; break;
        case kSpeedX: o.speedX = v; break;
        case kSpeedY: o.speedY = v; break;
        case kForwardSector: o.forwardSector = v; break;
        case kDiagonalSector: o.diagonalSector = v; break;
        case kMinSector: o.minSector = v; break;
        case kMaxSector: o.maxSector = v; break;
        case kSectorSpeed: o.sectorSpeed = v; break;
        case kMouseMax: o.mouseMax = v; break;
        case kMouseSpeed: o.mouseSpeed = v; break;
        case kDuration: o.duration = v * kThousand; break;
        default: return;
    }
    // One drag can move a second slider: with outer at 160, pulling inner to 150 lifts outer to
    // 180. Pulling outer down stops at inner plus 30, even where its track goes lower.
    clamp_compass_options(o);
}

// The value jumps to the pointer on the press itself, before any move.
DialogOutcome CompassOptionsForm::press(int32_t x, int32_t y, int32_t clientWidth, int32_t clientHeight) {
    const PopupRect card = card_rect(clientWidth, clientHeight);
    const int32_t slider = slider_at(card, x, y);
    if (slider == kNoSlider) return DialogOutcome::None;
    dragged_ = slider;
    drag_slider(slider, x, card);
    return DialogOutcome::Repaint;
}

// Only x counts, so the drag goes on when the pointer leaves the band upwards or downwards.
DialogOutcome CompassOptionsForm::move(int32_t x, int32_t, int32_t clientWidth, int32_t clientHeight) {
    if (!dragging()) return DialogOutcome::None;
    drag_slider(dragged_, x, card_rect(clientWidth, clientHeight));
    return DialogOutcome::Repaint;
}

// The base class sees a release only when no drag is running, so a slider let go over a button
// does not trigger that button.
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
    // Values and ranges come from read_slider, as in drag_slider, so the knob is painted where a
    // drag would put it.
    for (int32_t s = 1; s <= kSliderCount; ++s) {
        const SliderReading r = read_slider(record_, s);
        draw_slider_row(d, kLabelFont, kValueFont, slider_geometry(s, c).track, r.label, r.value, r.minimum, r.maximum,
                        r.unit);
    }
    dialog_draw::label(d, {L + 288, T + 284, L + 360, T + 300}, kSteadyLabel, kLabelFont);
    dialog_draw::option_button(d, at(kMouseSteady), record_.mouseSteady ? u"鼠标稳定：开" : u"鼠标稳定：关",
                               record_.mouseSteady, kLabelFont);
    d.text({L + 20, T + 458, R - 20, T + 478}, kMouseHint, kValueFont, popup_theme().mutedText);
    dialog_draw::cancel_button(d, at(kCancel), kLabelFont);
    dialog_draw::confirm_button(d, at(kConfirm), kLabelFont);
    return d;
}
