// Compass editing: drag, diagonal points, sector widths, key groups, options and delete.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "ui/editor/element_rules.h"
#include "ui/editor/mapping_editor.h"

namespace {

// Edits the profile's first compass: its position, diagonal points, sector widths, key groups and
// options, plus its removal. An edit takes a working copy, changes compasses.front() in it, brings
// the geometry back within limits and hands the copy to commit with kResetCompass. The drag
// methods run once per pointer move and depend on the drag index, kind, anchor or origin stored
// when the drag began. Key capture and the options dialog run for a while, so the key path checks
// afterwards that the compass is still the one it started with.
constexpr char16_t kNoCompass[] = u"没有轮盘";
constexpr char16_t kDialogOpening[] = u"正在打开轮盘设置";
constexpr char16_t kDialogFailed[] = u"无法打开轮盘设置";
constexpr char16_t kCompassDeleted[] = u"轮盘已删除";
constexpr char16_t kAwaitKeys[] = u"请按下该方向的按键";
constexpr char16_t kCaptured[] = u"轮盘按键已绑定：";
constexpr char16_t kOptionsApplied[] = u"轮盘设置已应用";
constexpr char16_t kMoving[] = u"轮盘移动中";
constexpr char16_t kSectorChanged[] = u"扇区宽度已调整";

constexpr int32_t kMinCompassPixels = 20;
// Upper bound for the edge margins in keep_compass_in_view: with a larger margin the lower limit
// would pass the upper one.
constexpr int32_t kHalfView = kPcNormalizedMax / 2;

// Angles follow atan2 with y growing downwards, so up is negative. Left is pi, which is the same
// direction as -pi; drag_compass_sector wraps its difference for that reason.
double cardinal_angle(int index) {
    constexpr double pi = std::numbers::pi;
    switch (index) {
        case 0: return -pi / 2;  // up
        case 1: return pi;       // left
        case 2: return pi / 2;   // down
        default: return 0.0;     // right
    }
}

// The index order here is up-left, up-right, down-left, down-right, unlike the up, left, down,
// right of cardinal_angle. It serves diagonals that have no usable point of their own.
double diagonal_angle(int index) {
    constexpr double pi = std::numbers::pi;
    switch (index) {
        case 0: return -3 * pi / 4;  // up-left
        case 1: return -pi / 4;      // up-right
        case 2: return 3 * pi / 4;   // down-left
        default: return pi / 4;      // down-right
    }
}

}  // namespace

// Holds the centre far enough from the borders for the outer circle to fit. Without a usable view
// there is no pixel size to measure against, so just the general centre and speed limits apply.
void PcMappingEditor::keep_compass_in_view(PcCompass& compass) {
    clamp_centre_and_speeds(compass);
    const std::optional<EditorViewArea> s = view();
    if (!s || s->width < 1 || s->height < 1) return;
    // The radius is held in thousandths of a pixel: a clamped 150000 gives 150 pixels, while 5000
    // would give 5 and is raised to 20.
    const int32_t r = std::max(kMinCompassPixels, clamp_compass_radius(compass.outerRadius) / 1000);
    // Each axis needs its own margin, because the same pixel radius is a larger share of the
    // shorter side. A compass too big for the view gets the half-view margin and ends up pinned to
    // the middle of that axis.
    const int32_t mx = std::clamp(pixels_to_normalized(r, s->width), 0, kHalfView);
    const int32_t my = std::clamp(pixels_to_normalized(r, s->height), 0, kHalfView);
    compass.centreX = std::max(mx, std::min(compass.centreX, kPcNormalizedMax - mx));
    compass.centreY = std::max(my, std::min(compass.centreY, kPcNormalizedMax - my));
}

void PcMappingEditor::open_compass_dialog() {
    const PcMappingProfile& live = host_.live_profile();
    if (live.compasses.empty()) {
        report(kNoCompass);
        return;
    }
    const PcCompass& c = live.compasses.front();
    // The record carries one diagonalSector, the mean, and not the four separate widths.
    // apply_compass_dialog_result takes a record of this type and writes it back.
    PcCompassOptions seed;
    seed.mode = c.mode;
    seed.reverse = c.reverse;
    seed.innerRadius = c.innerRadius;
    seed.outerRadius = c.outerRadius;
    seed.speedX = c.speedX;
    seed.speedY = c.speedY;
    seed.forwardSector = c.forwardSector;
    seed.diagonalSector = c.diagonalSector;
    seed.minSector = c.minSector;
    seed.maxSector = c.maxSector;
    seed.sectorSpeed = c.sectorSpeed;
    seed.mouseSteady = c.mouseSteady;
    seed.mouseMax = c.mouseMax;
    seed.mouseSpeed = c.mouseSpeed;
    seed.duration = c.duration;
    report(kDialogOpening);
    if (!host_.open_compass_options_dialog(seed, 0)) report(kDialogFailed);
}

// Empties the whole compass list, not just the first entry the other methods edit. The drag
// indices go back to -1, which drag_compass_diagonal and drag_compass_sector both refuse.
void PcMappingEditor::delete_compass() {
    PcMappingProfile copy = working_copy();
    if (copy.compasses.empty()) return;
    copy.compasses.clear();
    compassSelected_ = false;
    compassDrag_ = false;
    selectedBinding_ = -1;
    selectedMenu_ = -1;
    diagonalDrag_ = false;
    diagonalIndex_ = -1;
    sectorDrag_ = false;
    sectorKind_ = sectorIndex_ = -1;
    commit(copy, kResetCompass, kCompassDeleted);
}

void PcMappingEditor::rebind_compass_keys(int32_t group) {
    if (group < 0 || group >= PcCompass::GroupCount) return;
    report(kAwaitKeys);
    // Taken before the capture dialog so that the compass can be recognised afterwards. With no
    // compass the ref has index -1, which does not match later, so front() below is not reached.
    const EditorElementRef target = element_ref(EditorElementKind::Compass, 0);
    const std::optional<PcKeyCapture> capture = run_capture();
    // A compass direction takes keys alone: a capture holding a mouse button is handled like a
    // cancelled one.
    if (!capture || capture->keys.empty() || capture->mouseCode != 0) {
        report(kCaptureCancelled);
        return;
    }
    if (!element_matches(target)) {
        report(kElementChanged);
        return;
    }
    PcMappingProfile copy = working_copy();
    PcCompassGroup& g = copy.compasses.front().groups[static_cast<std::size_t>(group)];
    g.keys = capture->keys;
    g.label = capture->label;
    commit(copy, kResetCompass, kCaptured + capture->label);
}

// Starts from the compass as it was at the press, not from its last position. Clamping at a border
// therefore does not add up, and the compass returns when the pointer does.
void PcMappingEditor::drag_compass(int32_t x, int32_t y) {
    int32_t nx = 0, ny = 0;
    PcMappingProfile copy = working_copy();
    if (copy.compasses.empty() || !to_normalized(x, y, nx, ny)) return;
    PcCompass c = compassOrigin_;
    // Keeps the distance between pointer and centre: centre 3000, grabbed at 3100, pointer now at
    // 3500 gives 3400. The sum is 64-bit so it cannot overflow before the clamp.
    c.centreX = clamp_normalized(int64_t{compassOrigin_.centreX} + nx - compassAnchorX_);
    c.centreY = clamp_normalized(int64_t{compassOrigin_.centreY} + ny - compassAnchorY_);
    keep_compass_in_view(c);
    // The shift is measured after the clamping, so the diagonal points move as far as the centre
    // really did and not as far as the pointer.
    const int64_t dx = int64_t{c.centreX} - compassOrigin_.centreX;
    const int64_t dy = int64_t{c.centreY} - compassOrigin_.centreY;
    for (PcPoint& p : c.diagonalPoints) {
        // A negative coordinate marks a diagonal without a stored point; shifting it could turn
        // the mark into a real position.
        if (p.x >= 0 && p.y >= 0) {
            p.x = clamp_normalized(p.x + dx);
            p.y = clamp_normalized(p.y + dy);
        }
    }
    copy.compasses.front() = std::move(c);
    commit(copy, kResetCompass, kMoving, false);
}

void PcMappingEditor::drag_compass_diagonal(int32_t x, int32_t y) {
    int32_t nx = 0, ny = 0;
    PcMappingProfile copy = working_copy();
    if (copy.compasses.empty() || diagonalIndex_ < 0 || diagonalIndex_ >= PcCompass::DiagonalCount ||
        !to_normalized(x, y, nx, ny)) {
        return;
    }
    PcCompass& c = copy.compasses.front();
    c.diagonalPoints[static_cast<std::size_t>(diagonalIndex_)] = {nx, ny};
    // The centre is settled before limit_diagonal checks the new point of this compass.
    clamp_centre_and_speeds(c);
    limit_diagonal(c, diagonalIndex_);
    commit(copy, kResetCompass, kMoving, false);
}

// The width comes from the angle, seen from the centre, between the sector's middle direction and
// the pointer. Kind 1 sets one diagonal's own width; otherwise the single forwardSector changes,
// whichever of the four cardinal handles is dragged.
void PcMappingEditor::drag_compass_sector(int32_t x, int32_t y) {
    int32_t nx = 0, ny = 0;
    PcMappingProfile copy = working_copy();
    if (copy.compasses.empty() || sectorIndex_ < 0 || sectorIndex_ > 3 || !to_normalized(x, y, nx, ny)) return;
    PcCompass& c = copy.compasses.front();
    // A pointer exactly on the centre has no direction; atan2(0, 0) would pass for "right".
    if (nx == c.centreX && ny == c.centreY) return;
    const double g = std::atan2(static_cast<double>(ny) - c.centreY, static_cast<double>(nx) - c.centreX);
    double d = cardinal_angle(sectorIndex_);
    if (sectorKind_ == 1) {
        const PcPoint p = c.diagonalPoints[static_cast<std::size_t>(sectorIndex_)];
        // A point lying on the centre gives no direction either, so it falls back to the default
        // diagonal like an unset one.
        const bool stored = p.x >= 0 && p.y >= 0 && !(p.x == c.centreX && p.y == c.centreY);
        d = stored ? std::atan2(static_cast<double>(p.y) - c.centreY, static_cast<double>(p.x) - c.centreX)
                   : diagonal_angle(sectorIndex_);
    }
    // The raw difference can span almost two turns, so it is wrapped to the short way round: -3.0
    // against pi gives about -6.14, which becomes 0.14.
    double diff = g - d;
    while (diff > std::numbers::pi) diff -= 2 * std::numbers::pi;
    while (diff < -std::numbers::pi) diff += 2 * std::numbers::pi;
    // Widths count hundredths of pi/8, or 22.5 degrees: a pointer 45 degrees off gives 200. The
    // sign is dropped, so both sides of the handle act alike.
    const int64_t w = std::llround(std::fabs(diff) / (std::numbers::pi / 8) * 100);
    if (sectorKind_ == 1) {
        c.diagonalSectors[static_cast<std::size_t>(sectorIndex_)] = pc_limits::kDiagonalSectorEdit.clamp(w);
        // Refreshes the mean that open_compass_dialog shows. The division drops the remainder:
        // 100, 100, 100 and 150 give 112.
        int64_t sum = 0;
        for (int32_t v : c.diagonalSectors) sum += v;
        c.diagonalSector = static_cast<int32_t>(sum / PcCompass::DiagonalCount);
    } else {
        c.forwardSector = pc_limits::kForwardSectorEdit.clamp(w);
    }
    commit(copy, kResetCompass, kSectorChanged, false);
}

void PcMappingEditor::apply_compass_dialog_result(const PcCompassOptions& rec) {
    PcMappingProfile copy = working_copy();
    if (copy.compasses.empty()) return;
    PcCompass& c = copy.compasses.front();
    c.mode = rec.mode;
    c.reverse = rec.reverse;
    namespace P = pc_limits;
    c.innerRadius = P::kInnerRadiusEdit.clamp(rec.innerRadius);
    // The inner radius is settled first and wins: an outer radius that is too small is pushed out
    // to keep the gap.
    c.outerRadius = std::max(P::kOuterRadius.clamp(rec.outerRadius), c.innerRadius + P::kRadiusGapEdit);
    c.speedX = P::kCompassSpeedEdit.clamp(rec.speedX);
    c.speedY = P::kCompassSpeedEdit.clamp(rec.speedY);
    c.forwardSector = P::kForwardSectorEdit.clamp(rec.forwardSector);
    // The dialog shows the mean of the four diagonal sectors, which the handles on the picture
    // set one by one: only a new mean is spread over the four, so a confirmation of another
    // change keeps the widths the user dragged.
    const int32_t diagonal = P::kDiagonalSectorEdit.clamp(rec.diagonalSector);
    if (diagonal != c.diagonalSector) c.diagonalSectors.fill(diagonal);
    c.diagonalSector = diagonal;
    c.minSector = P::kMinSector.clamp(rec.minSector);
    // Keeps the maximum above the minimum: a clamped minimum of 5 with a maximum of 3 gives 6.
    c.maxSector = std::max(P::kMaxSector.clamp(rec.maxSector), c.minSector + 1);
    c.sectorSpeed = P::kSectorSpeedEdit.clamp(rec.sectorSpeed);
    c.mouseSteady = rec.mouseSteady;
    c.mouseMax = P::kMouseMax.clamp(rec.mouseMax);
    c.mouseSpeed = P::kMouseSpeed.clamp(rec.mouseSpeed);
    c.duration = P::kCompassDuration.clamp(rec.duration);
    // A new outer radius can move the centre, so the diagonal points are limited after it, against
    // the final position.
    keep_compass_in_view(c);
    for (int i = 0; i < PcCompass::DiagonalCount; ++i) limit_diagonal(c, i);
    commit(copy, kResetCompass, kOptionsApplied);
}
