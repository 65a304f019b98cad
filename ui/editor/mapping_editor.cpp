// Edit mode, placement tools, element creation with their defaults, touch-slot allocation and
// the working-copy commit.
#include "ui/editor/mapping_editor.h"

#include <algorithm>
#include <string>

#include "app/shared/view_coordinates.h"
#include "mapping/look/menu_view_lock_bridge.h"
#include "mapping/profile/slot_files.h"
#include "ui/editor/element_rules.h"
#include "ui/overlay/mapping_overlay_layout.h"

namespace {

// Turns a click in edit mode into a new key binding, view lock, menu or compass of the mapping
// profile. The arm calls switch edit mode on and store a tool; the next click is converted to
// normalized coordinates and dispatched on that tool. Each placement changes a copy of the live
// profile and hands it to commit, which resets controllers, records the layout change and installs
// the copy. Bindings and menus are installed unbound first and then filled in or removed by a key
// capture, a view lock is built only after its capture succeeds, and a compass needs no capture.
// Since the profile can change during a capture, the copy is taken anew afterwards.
constexpr char16_t kEditModeOn[] = u"编辑模式已开启";
constexpr char16_t kEditModeOff[] = u"编辑模式已关闭";
constexpr char16_t kArmedKey[] = u"点击画面放置按键";
constexpr char16_t kArmedCompass[] = u"点击画面放置轮盘";
constexpr char16_t kArmedLock[] = u"点击画面放置视角锁定";
constexpr char16_t kArmedMenu[] = u"点击画面放置";
constexpr char16_t kPlaceFailed[] = u"无法放置：窗口无效";
constexpr char16_t kBindingPlaced[] = u"按键已放置，请按下要绑定的按键";
constexpr char16_t kBindingBound[] = u"按键已绑定：";
constexpr char16_t kSlotWord[] = u"  触点 ";
constexpr char16_t kLockPlaced[] = u"视角锁定已放置：";
constexpr char16_t kMenuPlaced[] = u"已放置，请按下要绑定的按键";
constexpr char16_t kMenuBound[] = u"已绑定：";
constexpr char16_t kCompassPlaced[] = u"轮盘已放置：W A S D，Shift 切换半径";

constexpr int32_t kLeftShift = 160;
// Windows virtual-key codes of letters equal their ASCII capitals, so 87 is 'W'. The 160 above is
// the left Shift alone, not either Shift.
constexpr int32_t kKeyW = 87, kKeyA = 65, kKeyS = 83, kKeyD = 68;

// Binding defaults.
constexpr int32_t kBindingSize = 30000;
// View-lock defaults.
constexpr int32_t kLockHalfWidth = 190000, kLockHalfHeight = 300000;
// Both slots are also listed in reserved_slot, so the allocator does not hand them to a key
// binding. Change them together.
constexpr int32_t kLockPrimarySlot = 2, kLockAuxSlot = 9;
constexpr int32_t kLockRepressMs = 5;
// Menu defaults.
constexpr int32_t kMenuSize = pc_limits::kMenuSizeDefault;
// Menus use these fixed slots instead of calling allocate_touch_slot; reserved_slot must list them
// too.
constexpr int32_t kWheelMenuSlot = 10, kOtherMenuSlot = 11;
constexpr int32_t kItemPointSpacing = 125000;
// Equals two point spacings, the distance from the click to the third point of an item menu when
// the points run to the right.
constexpr int32_t kItemEdgeRoom = 250000;

// More than four rounds of the 15 candidates, so each one is tried wherever the scan starts.
constexpr int kSlotScanTries = 64;
constexpr int32_t kFallbackSlot = 3;

// Slots allocate_touch_slot must skip: 2 and 9 belong to the view lock, 10 and 11 to menus, and 0
// and 1 are kept out as well. That leaves 3 to 8 and 12 to 15, ten slots in all.
bool reserved_slot(int32_t c) { return c == 0 || c == 1 || c == 2 || c == 9 || c == 10 || c == 11; }

std::string numbered(const char* prefix, std::size_t n) { return prefix + std::to_string(n); }

// Widens byte by byte, which is right for ASCII only; it is used here for the digits of a slot
// number.
std::u16string ascii16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Takes the lowest free number rather than the menu count: with menu1 and menu3 present it gives
// menu2, where a count would give menu3 again. The loop ends because the list of menus is finite.
std::string first_free_menu_name(const PcMappingProfile& p) {
    for (std::size_t n = 1;; ++n) {
        const std::string name = numbered("menu", n);
        const bool taken = std::any_of(p.menus.begin(), p.menus.end(), [&](const PcMenu& m) { return m.name == name; });
        if (!taken) return name;
    }
}

}  // namespace

PcMappingEditor::PcMappingEditor(MappingEditorHost& host, std::vector<PcMacro>& macros)
    : host_(host), macros_(macros) {}

// The only place here that installs a profile. A caller that acts on the success of the change
// must test the result, as place_lock and place_compass do before they call note_replacement.
bool PcMappingEditor::commit(const PcMappingProfile& copy, unsigned resets, const std::u16string& status,
                             bool publishStatus, bool onlyWhenNotEmpty) {
    // A view lock on slots the daemon does not drive can only be kept as it came or deleted.
    if (const PcViewLock* refused = refused_view_lock(copy)) {
        // Comparing with the live lock lets edits of other elements pass while an unsupported lock
        // stays exactly as it was; a new or altered one is refused before any controller is reset.
        const PcMappingProfile& live = host_.live_profile();
        if (live.locks.empty() || !(live.locks.front() == *refused)) {
            report(view_lock_refused_status(*refused));
            return false;
        }
    }
    // The resets are bits and may be combined. They run before the install, while the old profile
    // is still the live one.
    if (resets & kResetLock) host_.reset_view_lock_controller();
    if (resets & kResetCompass) host_.reset_compass_controller();
    if (resets & kResetMenu) host_.reset_menu_controller();
    // Must come before install_profile: afterwards the live profile would be the copy itself and
    // no removal could be seen.
    note_layout_changes(host_.live_profile(), copy);
    host_.install_profile(copy);
    // With onlyWhenNotEmpty set, a cancelled placement that leaves an empty profile does not
    // switch mapping on. The flag never switches it off.
    if (!onlyWhenNotEmpty || !copy.is_empty()) host_.set_mapper_enabled(true);
    host_.request_overlay_refresh();
    if (publishStatus) {
        report(status);
    } else {
        set_status_quietly(status);
    }
    return true;
}

// Counts the live profile together with the macros, and a total of exactly kMaxSlotElements is
// still allowed. Call it before a placement changes anything, since it only disarms the tool and
// reports.
bool PcMappingEditor::refuse_more_elements(std::size_t adding) {
    if (slot_element_count(host_.live_profile(), macros_) + adding <= kMaxSlotElements) return false;
    armedTool_ = kToolNone;
    report(slot_elements_full_status());
    return true;
}

void PcMappingEditor::report(const std::u16string& text) {
    statusMessage_ = text;
    host_.set_status_text(statusMessage_);
    host_.mark_dirty();
}

// For callers that need an area even without a window: the missing one becomes 1 x 1 at the
// origin, and a side of zero or less becomes 1.
EditorViewArea PcMappingEditor::view_at_least_one() {
    EditorViewArea a = view().value_or(EditorViewArea{0, 0, 1, 1});
    a.width = std::max(a.width, 1);
    a.height = std::max(a.height, 1);
    return a;
}

// The view's left and top are taken off first, so a click on the letterbox bar left of the picture
// gives a negative offset. On false nx and ny are left untouched.
bool PcMappingEditor::to_normalized(int32_t x, int32_t y, int32_t& nx, int32_t& ny) {
    const std::optional<EditorViewArea> a = view();
    if (!a) return false;
    const NormalizedPoint p =
        client_pixel_to_normalized(int64_t{x} - a->left, int64_t{y} - a->top, a->width, a->height);
    nx = p.x;
    ny = p.y;
    return true;
}

bool PcMappingEditor::any_selection() const {
    return selectedBinding_ >= 0 || selectedMenu_ >= 0 || compassSelected_ || selectedMacro_ >= 0;
}

// Clears the macro side as well, with the step and its panel. Drags are separate state and are
// ended by the caller.
void PcMappingEditor::clear_selection() {
    selectedBinding_ = -1;
    selectedMenu_ = -1;
    selectedMacro_ = -1;
    selectedStep_ = 0;
    stepPanelOpen_ = false;
    compassSelected_ = false;
}

// Binding, menu and compass exclude one another, so each of the three select methods drops the
// other two.
void PcMappingEditor::select_binding(int32_t index) {
    selectedBinding_ = index;
    selectedMenu_ = -1;
    compassSelected_ = false;
}

void PcMappingEditor::select_menu(int32_t index) {
    selectedMenu_ = index;
    selectedBinding_ = -1;
    compassSelected_ = false;
}

void PcMappingEditor::select_compass() {
    compassSelected_ = true;
    selectedBinding_ = -1;
    selectedMenu_ = -1;
}

// Asking for the mode already set does nothing, so the arm methods can call this each time without
// a second refresh or status text.
void PcMappingEditor::set_edit_mode(bool on) {
    if (on == editMode_) return;
    editMode_ = on;
    if (on) {
        host_.request_overlay_refresh();
        report(kEditModeOn);
        return;
    }
    clear_selection();
    // Every drag ends, not only the binding, menu and region drags: the mouse handlers ignore
    // messages while edit mode is off, so a drag left on would resume on the next move after
    // edit mode comes back.
    end_editor_drags();
    // The view-lock region drag is kept apart from the other editor drags and has to be ended by
    // its own call, before the mouse capture is let go.
    end_lock_region_drag();
    host_.release_mouse_capture();
    armedTool_ = kToolNone;
    host_.request_overlay_refresh();
    report(kEditModeOff);
}

// The mode goes on first, so this status text replaces the one set_edit_mode has just reported.
void PcMappingEditor::arm_key_tool() {
    set_edit_mode(true);
    armedTool_ = kToolKey;
    report(kArmedKey);
}

void PcMappingEditor::arm_compass_tool() {
    set_edit_mode(true);
    armedTool_ = kToolCompass;
    report(kArmedCompass);
}

void PcMappingEditor::arm_lock_tool() {
    set_edit_mode(true);
    armedTool_ = kToolLock;
    report(kArmedLock);
}

void PcMappingEditor::arm_menu_tool(PcMenuCategory category) {
    set_edit_mode(true);
    // Several categories share a tool: 3, 5 and 6 all arm the item tool, and a value not listed
    // arms the wheel tool.
    switch (static_cast<int32_t>(category)) {
        case 2: armedTool_ = kToolWheelMenu; break;
        case 3:
        case 5:
        case 6: armedTool_ = kToolItemMenu; break;
        case 4: armedTool_ = kToolBackpackMenu; break;
        default: armedTool_ = kToolWheelMenu; break;
    }
    // The caption follows the armed tool, not the category asked for: category 5 shows the name of
    // category 3, which is what the click will place.
    const int32_t shown = armedTool_ == kToolWheelMenu ? 2 : armedTool_ == kToolItemMenu ? 3 : 4;
    report(kArmedMenu + menu_category_name(shown));
}

bool PcMappingEditor::place_element_at_click(std::intptr_t lParam) {
    // A click while the capture of a placement is open is swallowed, never a second placement.
    if (captureOpen_) return true;
    // With the mapping picture hidden the user sees nothing to place on: the click is the phone's.
    if (armedTool_ == kToolNone || host_.mapping_ui_hidden()) return false;
    // Each half of lParam is a signed 16-bit coordinate, x low and y high: 0x00640032 gives x 50
    // and y 100. Without the signed cast a point left of the client area, 0xFFFF, would read as
    // 65535 instead of -1.
    const int32_t x = static_cast<int16_t>(static_cast<std::uint16_t>(lParam & 0xFFFF));
    const int32_t y = static_cast<int16_t>(static_cast<std::uint16_t>((lParam >> 16) & 0xFFFF));
    int32_t nx = 0, ny = 0;
    if (!to_normalized(x, y, nx, ny)) {
        // The click still counts as handled, and disarming keeps the next one from failing the
        // same way.
        armedTool_ = kToolNone;
        report(kPlaceFailed);
        return true;
    }
    switch (armedTool_) {
        case kToolKey: place_binding(nx, ny); break;
        case kToolLock: place_lock(nx, ny); break;
        case kToolWheelMenu: place_menu(nx, ny, PcMenuCategory::Wheel); break;
        case kToolItemMenu: place_menu(nx, ny, PcMenuCategory::Items); break;
        case kToolBackpackMenu: place_menu(nx, ny, PcMenuCategory::Backpack); break;
        case kToolCompass: place_compass(nx, ny); break;
        default: armedTool_ = kToolNone; break;
    }
    return true;
}

// Runs in two commits: the first shows an unbound key at the click, the second binds it or takes
// it away once the capture ends. The tool stays armed in between, and captureOpen_ is what holds
// off further clicks.
void PcMappingEditor::place_binding(int32_t nx, int32_t ny) {
    if (refuse_more_elements(1)) return;
    PcMappingProfile copy = working_copy();
    PcKeyBinding b;
    b.name = numbered("key_", copy.bindings.size() + 1);
    b.triggerKind = PcTriggerKind::Keyboard;
    b.primaryCode = 0;
    b.action = PcBindingAction::None;
    // The allocator looks at the live profile, which does not hold this binding yet, so the slot
    // is fixed before the commit.
    b.slot = allocate_touch_slot();
    b.x = nx;
    b.y = ny;
    b.deviceKey = 0;
    b.consumeInput = true;
    b.size = kBindingSize;
    b.holdEffect = pc_limits::kHoldEffectDefault;
    b.specialAction = PcKeySpecialAction::None;
    b.rangeA = pc_limits::kRangeADefault;
    b.rangeB = pc_limits::kRangeBDefault;
    b.moveTiming = pc_limits::kMoveTimingDefault;
    b.label = kPcUnboundLabel;
    clamp_position(b);
    copy.bindings.push_back(std::move(b));
    const int32_t index = static_cast<int32_t>(copy.bindings.size()) - 1;
    // Selected before the commit, so the refresh it requests already finds the new element
    // selected.
    select_binding(index);
    commit(copy, kResetNone, kBindingPlaced);
    // The capture below is modal, so the frame with the new key has to be drawn now.
    host_.render_now();
    // Taken after the commit, so the reference carries the generation that belongs to the
    // installed profile.
    const EditorElementRef placed = element_ref(EditorElementKind::Binding, index);

    const std::optional<PcKeyCapture> capture = run_capture();
    PcMappingProfile after = working_copy();
    // The new binding is found by identity: a profile replaced meanwhile is left alone.
    const bool stillThere = element_matches(placed);
    if (capture && capture_has_trigger(*capture)) {
        armedTool_ = kToolNone;
        if (!stillThere) {
            report(kElementChanged);
            return;
        }
        // The index is valid only because stillThere was checked; in a replaced profile it could
        // name another binding or lie past the end.
        PcKeyBinding& nb = after.bindings[static_cast<std::size_t>(index)];
        take_binding_trigger(nb, *capture);
        nb.action = PcBindingAction::Hold;
        nb.consumeInput = true;
        clamp_position(nb);
        commit(after, kResetNone, kBindingBound + capture->label + kSlotWord + ascii16(std::to_string(nb.slot)));
        return;
    }
    // Erased by position, again only when the element is still the one placed. Otherwise the
    // profile is committed as it stands.
    if (stillThere) after.bindings.erase(after.bindings.begin() + index);
    selectedBinding_ = -1;
    armedTool_ = kToolNone;
    commit(after, kResetNone, kCaptureCancelled, true, true);
}

// The capture comes before any change, so a cancel or refused keys leave the old lock in place.
// The working copy is taken after it and includes whatever changed meanwhile.
void PcMappingEditor::place_lock(int32_t nx, int32_t ny) {
    // The new view lock replaces every one there.
    if (host_.live_profile().locks.empty() && refuse_more_elements(1)) return;
    report(kLockAwaitKeys);
    const std::optional<PcKeyCapture> capture = run_capture();
    PcKeyList keys;
    std::u16string refusal;
    if (capture && validate_captured_keys(*capture, keys, refusal)) {
        PcMappingProfile copy = working_copy();
        PcViewLock lock;
        // The number comes from the count before the replacement: with lock_2 as the sole lock,
        // the next is lock_2 again. The name cannot tell old from new, hence note_replacement
        // below.
        lock.name = numbered("lock_", copy.locks.size() + 1);
        lock.keys = keys;
        lock.label = capture->label;
        lock.centreX = nx;
        lock.centreY = ny;
        set_half_extents(lock, kLockHalfWidth, kLockHalfHeight);
        lock.sensitivityX = 0.5;
        lock.sensitivityY = 0.5;
        lock.repressDelayMs = kLockRepressMs;
        lock.primarySlot = kLockPrimarySlot;
        lock.auxSlot = kLockAuxSlot;
        lock.slotMode = PcLockSlotMode::DualSequence;
        copy.locks.assign(1, std::move(lock));
        selectedBinding_ = -1;
        selectedMenu_ = -1;
        compassSelected_ = false;
        armedTool_ = kToolNone;
        if (commit(copy, kResetLock, kLockPlaced + capture->label)) note_replacement(EditorElementKind::Lock);
        return;
    }
    armedTool_ = kToolNone;
    // A refusal text means keys were captured but not accepted; an empty one is reported as a
    // cancel.
    report(!refusal.empty() ? refusal : std::u16string(kCaptureCancelled));
}

void PcMappingEditor::place_menu(int32_t nx, int32_t ny, PcMenuCategory category) {
    if (refuse_more_elements(1)) return;
    const bool wheel = category == PcMenuCategory::Wheel;
    PcMappingProfile copy = working_copy();
    PcMenu m;
    m.name = first_free_menu_name(copy);
    m.enabled = true;
    m.category = category;
    m.mode = wheel ? 1 : category == PcMenuCategory::Items ? 4 : 5;
    m.cursorMode = wheel ? 1 : 2;
    m.passThroughA = 4;
    m.passThroughB = 4;
    m.centreX = nx;
    m.centreY = ny;
    m.tapPoint = {nx, ny};
    m.secondPoint = {nx, ny};
    m.thirdPoint = {nx, ny};
    if (!wheel) {
        // f is 1 when the third point would run past the right edge, and the row is then mirrored
        // to the left. If the maximum is 1000000, a click at 500000 gives 625000 and 750000, while
        // one at 800000 gives 675000 and 550000.
        const int64_t f = int64_t{nx} + kItemEdgeRoom > kPcNormalizedMax ? 1 : 0;
        m.secondPoint = {clamp_normalized(nx - f * 2 * kItemPointSpacing + kItemPointSpacing), ny};
        m.thirdPoint = {clamp_normalized(nx - f * 4 * kItemPointSpacing + 2 * kItemPointSpacing), ny};
    }
    m.size = kMenuSize;
    m.slot = wheel ? kWheelMenuSlot : kOtherMenuSlot;
    m.spokeCount = 6;
    m.menuFlag = true;
    m.wheelScroll = false;
    m.wheelReverse = false;
    m.wheelSpeed = 5;
    m.wheelMaxDistance = 200;
    m.wheelStep = 20;
    m.mouseFactorX = 0.5;
    m.mouseFactorY = 0.5;
    m.holdDurationMs = 1600;
    m.label = kPcUnboundLabel;
    const int32_t s = clamp_element_size(m.size);
    // Keeps the centre at least one size from each edge, which needs a size of at most half the
    // range for std::clamp. The tap points set above keep the clicked position.
    m.centreX = std::clamp(m.centreX, s, kPcNormalizedMax - s);
    m.centreY = std::clamp(m.centreY, s, kPcNormalizedMax - s);
    // Comes after the clamping, so the region is set with the final centre.
    reset_region(m);
    copy.menus.push_back(std::move(m));
    const int32_t index = static_cast<int32_t>(copy.menus.size()) - 1;
    select_menu(index);
    const std::u16string caption = menu_category_name(static_cast<int32_t>(category));
    commit(copy, kResetNone, caption + kMenuPlaced);
    host_.render_now();
    const EditorElementRef placed = element_ref(EditorElementKind::Menu, index);

    const std::optional<PcKeyCapture> capture = run_capture();
    PcMappingProfile after = working_copy();
    const bool stillThere = element_matches(placed);
    // A mouse button cannot open a menu: the capture must be keys alone.
    if (capture && !capture->keys.empty() && capture->mouseCode == 0) {
        armedTool_ = kToolNone;
        if (!stillThere) {
            report(kElementChanged);
            return;
        }
        PcMenu& nm = after.menus[static_cast<std::size_t>(index)];
        nm.keys = capture->keys;
        nm.label = capture->label;
        // The menu controller is reset here, when the menu gets its keys; adding or removing the
        // unbound menu leaves it alone.
        commit(after, kResetMenu, caption + kMenuBound + capture->label);
        return;
    }
    if (stillThere) after.menus.erase(after.menus.begin() + index);
    selectedMenu_ = -1;
    armedTool_ = kToolNone;
    commit(after, kResetNone, kCaptureCancelled, true, true);
}

// Needs no capture because the keys are fixed, so it is done in a single commit.
void PcMappingEditor::place_compass(int32_t nx, int32_t ny) {
    // The new compass replaces every one there.
    if (host_.live_profile().compasses.empty() && refuse_more_elements(1)) return;
    PcMappingProfile copy = working_copy();
    PcCompass c;
    c.name = numbered("compass_", copy.compasses.size() + 1);
    c.centreX = nx;
    c.centreY = ny;
    c.groups[PcCompass::Up] = {{kKeyW}, u"W"};
    c.groups[PcCompass::Left] = {{kKeyA}, u"A"};
    c.groups[PcCompass::Down] = {{kKeyS}, u"S"};
    c.groups[PcCompass::Right] = {{kKeyD}, u"D"};
    c.groups[PcCompass::Modifier] = {{kLeftShift}, u"Shift"};
    keep_compass_in_view(c);
    // Follows keep_compass_in_view, so the diagonals are placed for the compass as finally
    // positioned.
    place_diagonals(c);
    copy.compasses.assign(1, std::move(c));
    select_compass();
    armedTool_ = kToolNone;
    if (commit(copy, kResetCompass, kCompassPlaced)) note_replacement(EditorElementKind::Compass);
}

// Goes round the candidates from where the last call stopped, so a slot just freed is not reused
// at once. On a fresh editor with nothing in use the calls give 3, 4 and on to 8, then 12, as 9 to
// 11 are reserved.
int32_t PcMappingEditor::allocate_touch_slot() {
    const PcMappingProfile& p = host_.live_profile();
    auto used = [&](int32_t c) {
        return std::any_of(p.bindings.begin(), p.bindings.end(), [c](const PcKeyBinding& b) { return b.slot == c; }) ||
               std::any_of(macros_.begin(), macros_.end(), [c](const PcMacro& m) { return m.slot == c; });
    };
    for (int i = 0; i < kSlotScanTries; ++i) {
        const int32_t c = nextSlotCandidate_;
        // Wraps from 15 to 1 and moves on even when the candidate is rejected, so the next call
        // starts after the slot returned.
        nextSlotCandidate_ = nextSlotCandidate_ >= 15 ? 1 : nextSlotCandidate_ + 1;
        if (reserved_slot(c)) continue;
        if (!used(c)) return c;
    }
    for (int32_t c = 3; c <= 15; ++c) {
        if (!reserved_slot(c) && !used(c)) return c;
    }
    // Reached when all ten open slots are in use: the new element then shares slot 3 with another.
    return kFallbackSlot;
}
