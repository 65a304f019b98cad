// The toolbar's decisions: captions, the status and count lines, the mouse rules and the commands.
#include "ui/toolbar/mapping_toolbar.h"

#include <string>
#include <utility>

using namespace toolbar;

namespace {

constexpr char16_t kPrimaryCollapsed[] = u"PC 映射";
constexpr char16_t kPrimaryExpanded[] = u"收起编辑面板";
constexpr char16_t kShowUi[] = u"显示 UI";
constexpr char16_t kHideUi[] = u"隐藏 UI";
constexpr char16_t kLoad[] = u"读取";
constexpr char16_t kSave[] = u"保存";
constexpr char16_t kWheelSwipeOn[] = u"滚轮滑动 · 开";
constexpr char16_t kWheelSwipeOff[] = u"滚轮滑动 · 关";
constexpr char16_t kBlockOn[] = u"拦截未绑定键 · 开";
constexpr char16_t kBlockOff[] = u"拦截未绑定键 · 关";
// Indexed by petMode_. The number of entries must stay equal to kPetModes, which bounds the index
// in caption and the cycle in run_command.
constexpr const char16_t* kPetCaptions[] = {u"QV娘桌宠 · 关", u"QV娘桌宠 · 开", u"QV娘桌宠 · 移动"};
constexpr int kPetModes = 3;
constexpr char16_t kReady[] = u"就绪";
constexpr char16_t kEditHint[] = u"编辑模式：选择一个工具后，在画面上放置映射点。";
constexpr char16_t kRunHint[] = u"运行模式：UI 透明，可触发映射。";
constexpr char16_t kCountPrefix[] = u"绑定 ";
constexpr char16_t kCountEdit[] = u" 个 · 编辑模式";
constexpr char16_t kCountRun[] = u" 个 · 运行模式";

// Labels between the controllers' lines in the status composed from the controllers.
constexpr char16_t kViewLockLabel[] = u" · 视角：";
constexpr char16_t kCompassLabel[] = u" · 摇杆：";
constexpr char16_t kMenusLabel[] = u" · 菜单：";
constexpr char16_t kMacrosLabel[] = u" · 宏：";

// The digits and a minus sign are ASCII, so widening each character is enough.
std::u16string decimal(int n) {
    const std::string s = std::to_string(n);
    return std::u16string(s.begin(), s.end());
}

// Load and save ids alternate from kIdLoadSlot1 on: an even offset loads and an odd one saves.
// Offset 3 is a save, and slot_of gives 3 / 2 + 1 = slot 2.
bool is_load(int id) { return id >= kIdLoadSlot1 && id <= kIdSaveSlot3 && (id - kIdLoadSlot1) % 2 == 0; }
bool is_save(int id) { return id >= kIdLoadSlot1 && id <= kIdSaveSlot3 && (id - kIdLoadSlot1) % 2 == 1; }
// Meaningful just for ids that passed is_load or is_save.
int slot_of(int id) { return (id - kIdLoadSlot1) / 2 + 1; }

}  // namespace

PcMappingToolbar::PcMappingToolbar(MappingToolbarWindowFactory factory) : factory_(std::move(factory)) {}

PcMappingToolbar::~PcMappingToolbar() { destroy(); }

// Drops an earlier window first, then takes the starting mode from isEditMode, or collapsed when
// that is unset. The mode is read before the factory runs so that the first layout already has it.
// Without a window it returns false and setEditMode is not called.
bool PcMappingToolbar::create(void* instance, void* owner, PcMappingToolbarCallbacks callbacks) {
    destroy();
    callbacks_ = std::move(callbacks);
    expanded_ = callbacks_.isEditMode && callbacks_.isEditMode();
    if (factory_) window_ = factory_(*this, instance, owner);
    if (!window_) return false;
    window_->reshape();
    window_->show();
    if (callbacks_.setEditMode) callbacks_.setEditMode(expanded_);
    repaint();
    return true;
}

// Clears the window and the mouse state but keeps the callbacks, toggles and mode. Clearing items_
// leaves hit tests nothing to find.
void PcMappingToolbar::destroy() {
    window_.reset();
    items_.clear();
    hoverId_ = kNoItem;
    pressedId_ = kNoItem;
    capturing_ = false;
}

void PcMappingToolbar::dock_to_owner() {
    if (window_) window_->dock();
}

void PcMappingToolbar::repaint() {
    if (window_) window_->repaint();
}

// Takes over state decided elsewhere and does not call setWheelSwipe or setBlockUnbound; those are
// for the user's clicks in run_command.
void PcMappingToolbar::set_toggles(bool wheelSwipe, bool blockUnbound) {
    wheelSwipeOn_ = wheelSwipe;
    blockUnboundOn_ = blockUnbound;
    repaint();
}

void PcMappingToolbar::set_pet_mode(int mode) {
    // An unknown mode becomes 0: both -1 and 3 show the first caption.
    petMode_ = mode >= 0 && mode < kPetModes ? mode : 0;
    repaint();
}

// Hit tests use the items of the last layout, so a change of size or of expanded_ needs a new
// layout before clicks match what is drawn.
void PcMappingToolbar::layout_items(int width, int height) { items_ = layout_toolbar_items(width, height, expanded_); }

// The toggles change their own state first and then pass the new value to the callback. Ids that
// are neither a command nor a slot, such as the titles, do nothing.
void PcMappingToolbar::run_command(int id) {
    const PcMappingToolbarCallbacks& c = callbacks_;
    switch (id) {
        case kIdPrimary:
            expanded_ = !expanded_;
            if (c.setEditMode) c.setEditMode(expanded_);
            if (window_) window_->reshape();
            repaint();
            return;
        case kIdWheelSwipe:
            wheelSwipeOn_ = !wheelSwipeOn_;
            if (c.setWheelSwipe) c.setWheelSwipe(wheelSwipeOn_);
            repaint();
            return;
        case kIdBlockUnbound:
            blockUnboundOn_ = !blockUnboundOn_;
            if (c.setBlockUnbound) c.setBlockUnbound(blockUnboundOn_);
            repaint();
            return;
        case kIdPetMode:
            // Cycles 0, 1, 2 and back to 0.
            petMode_ = (petMode_ + 1) % kPetModes;
            if (c.setPetMode) c.setPetMode(petMode_);
            repaint();
            return;
        case kIdNewKey: call(c.newKey); return;
        case kIdNewCompass: call(c.newCompass); return;
        case kIdNewViewLock: call(c.newViewLock); return;
        case kIdWheelMenu: call(c.newWheelMenu); return;
        case kIdItemMenu: call(c.newItemMenu); return;
        case kIdBackpackMenu: call(c.newBackpackMenu); return;
        case kIdNewMacro: call(c.newMacro); return;
        case kIdSchemes: call(c.showSchemes); return;
        case kIdToggleUi: call(c.toggleUi); return;
        default:
            if (is_load(id)) call_slot(c.loadSlot, slot_of(id));
            if (is_save(id)) call_slot(c.saveSlot, slot_of(id));
            return;
    }
}

void PcMappingToolbar::on_mouse_move(int x, int y) {
    const int hit = hit_test_toolbar(items_, x, y);
    // Moves within one item change nothing, so they cost no repaint.
    if (hit == hoverId_) return;
    hoverId_ = hit;
    repaint();
}

void PcMappingToolbar::on_left_down(int x, int y) {
    const int hit = hit_test_toolbar(items_, x, y);
    if (hit >= 0) {
        pressedId_ = hit;
        capturing_ = true;
        // With the mouse captured, a release outside the panel still reaches on_left_up and ends
        // the press.
        if (window_) window_->capture_mouse();
    }
    repaint();
}

void PcMappingToolbar::on_left_up(int x, int y) {
    // Taken before the capture goes: releasing it reports the capture lost, which clears the press.
    const int pressed = pressedId_;
    const int hit = hit_test_toolbar(items_, x, y);
    pressedId_ = kNoItem;
    if (capturing_) {
        capturing_ = false;
        if (window_) window_->release_mouse();
    }
    // Releasing elsewhere cancels the click. The test for pressed is needed because a press and
    // release on empty space would also compare equal. The command runs after the press and
    // capture are cleared, so it starts with no click pending.
    if (pressed >= 0 && hit == pressed) run_command(pressed);
    repaint();
}

// A release that arrives after the capture was lost finds no pressed item and runs no command.
void PcMappingToolbar::on_capture_lost() {
    pressedId_ = kNoItem;
    capturing_ = false;
    repaint();
}

// True when a line differs from what was last painted, so an unchanged status needs no redraw. It
// composes both lines anew, calling the status and count callbacks on each tick while expanded.
bool PcMappingToolbar::on_timer() const {
    if (!expanded_) return false;  // collapsed the panel shows neither line
    return status_text() != paintedStatus_ || count_text() != paintedCount_;
}

// The painter must hand over the strings it drew; otherwise on_timer goes on reporting a change.
void PcMappingToolbar::note_painted_lines(std::u16string status, std::u16string count) {
    paintedStatus_ = std::move(status);
    paintedCount_ = std::move(count);
}

// Composed from current state at each call, so a repaint is enough to show a change. An unknown id
// gives an empty caption.
std::u16string PcMappingToolbar::caption(int id) const {
    switch (id) {
        case kIdPrimary: return expanded_ ? kPrimaryExpanded : kPrimaryCollapsed;
        case kIdNewKey: return u"新建按键";
        case kIdNewCompass: return u"WASD 摇杆";
        case kIdNewViewLock: return u"视角锁定";
        case kIdWheelMenu: return u"轮盘操作";
        case kIdItemMenu: return u"道具操作";
        case kIdBackpackMenu: return u"背包操作";
        case kIdNewMacro: return u"新建宏";
        case kIdSchemes: return u"映射方案";
        case kIdToggleUi: return callbacks_.isUiHidden && callbacks_.isUiHidden() ? kShowUi : kHideUi;
        case kIdStatus: return status_text();
        case kIdCount: return count_text();
        case kIdWheelSwipe: return wheelSwipeOn_ ? kWheelSwipeOn : kWheelSwipeOff;
        case kIdBlockUnbound: return blockUnboundOn_ ? kBlockOn : kBlockOff;
        case kIdTitleCreate: return u"创 建 映 射";
        case kIdTitleManage: return u"管 理 · 方 案";
        case kIdTitleSlots: return u"方 案 槽";
        case kIdSlotLabel1: return u"方案 1";
        case kIdSlotLabel2: return u"方案 2";
        case kIdSlotLabel3: return u"方案 3";
        case kIdPetMode: return kPetCaptions[petMode_ >= 0 && petMode_ < kPetModes ? petMode_ : 0];
        default:
            if (is_load(id)) return kLoad;
            if (is_save(id)) return kSave;
            return {};
    }
}

// An unset callback gives the ready text. A callback that returns nothing gives the hint for the
// current mode instead.
std::u16string PcMappingToolbar::status_text() const {
    std::u16string text = callbacks_.hudStatusText ? callbacks_.hudStatusText() : std::u16string(kReady);
    if (text.empty()) text = expanded_ ? kEditHint : kRunHint;
    return text;
}

// Seven elements while expanded give "绑定 7 个 · 编辑模式"; an unset callback counts as 0.
std::u16string PcMappingToolbar::count_text() const {
    const int n = callbacks_.elementCount ? callbacks_.elementCount() : 0;
    return kCountPrefix + decimal(n) + (expanded_ ? kCountEdit : kCountRun);
}

// A message replaces the whole line. Otherwise the key mapper's text comes first, and each
// controller that is present adds its label and text: "A" with just a compass "B" gives "A ·
// 摇杆：B". A present but empty text still adds its label.
std::u16string compose_hud_status(const HudStatusSources& s) {
    if (!s.message.empty()) return s.message;
    std::u16string text = s.keyMapper;
    if (s.viewLock) text += kViewLockLabel + *s.viewLock;
    if (s.compass) text += kCompassLabel + *s.compass;
    if (s.menus) text += kMenusLabel + *s.menus;
    if (s.macros) text += kMacrosLabel + *s.macros;
    return text;
}

// The macro count is passed in separately from the profile: 2 macros, 5 bindings and 1 compass
// make 8.
int mapping_element_count(const PcMappingProfile& p, std::size_t macroCount) {
    return static_cast<int>(macroCount + p.bindings.size() + p.locks.size() + p.compasses.size() + p.menus.size());
}
