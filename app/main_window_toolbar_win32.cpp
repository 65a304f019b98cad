// PcMainWindow's side of the mapping toolbar: the callbacks that reach the editor, the slot files,
// the toggles and the pet, the status line it shows, and the hiding of the mapping picture.
#include "app/main_window.h"

namespace {

constexpr char16_t kSchemesHint[] = u"映射方案：在下方的方案槽读取或保存方案 1、2、3";
constexpr char16_t kUiHidden[] = u"映射 UI 已隐藏：画面上的点击直接发往手机";
constexpr char16_t kUiShown[] = u"映射 UI 已显示";

}  // namespace

// The callbacks capture this, so the toolbar must not outlive the window object; shutdown()
// destroys it as its second step. window_ has to exist before this runs, because create() receives
// it.
void PcMainWindow::wire_toolbar_callbacks() {
    PcMappingToolbarCallbacks c;
    c.newKey = [this] { editor_.arm_key_tool(); };
    c.newCompass = [this] { editor_.arm_compass_tool(); };
    c.newViewLock = [this] { editor_.arm_lock_tool(); };
    c.newWheelMenu = [this] { editor_.arm_menu_tool(PcMenuCategory::Wheel); };
    c.newItemMenu = [this] { editor_.arm_menu_tool(PcMenuCategory::Items); };
    c.newBackpackMenu = [this] { editor_.arm_menu_tool(PcMenuCategory::Backpack); };
    c.newMacro = [this] { editor_.create_macro_at_centre(); };
    c.showSchemes = [this] {
        show_mapping_status(kSchemesHint);
        mark_dirty();
    };
    c.toggleUi = [this] { toggle_mapping_ui(); };
    c.saveSlot = [this](int slot) { slotFiles_.save_profile_slot(slot); };
    c.loadSlot = [this](int slot) { slotFiles_.load_profile_slot(slot, false); };
    c.setEditMode = [this](bool on) { editor_.set_edit_mode(on); };
    c.isEditMode = [this] { return editor_.edit_mode(); };
    c.isUiHidden = [this] { return mappingUiHidden_; };
    c.hudStatusText = [this] { return compose_hud_status_text(); };
    c.elementCount = [this] { return mapping_element_count(keyMapper_.profile(), macros_.size()); };
    c.setWheelSwipe = [this](bool on) {
        wheelSwitch_ = on;
        // A finger the wheel put down is not left on the phone once the wheel no longer swipes.
        if (!on) wheel_swipe_release();
    };
    c.setBlockUnbound = [this](bool on) { blockUnbound_ = on; };
    c.setPetMode = [this](int mode) { desktopPet_.set_mode(mode); };
    // The whole set is moved into create(), so a callback assigned to c after this line would not
    // reach the toolbar.
    toolbar_.create(instance_, window_, std::move(c));
}

// The status text is picked from the flag after the flip: a call that turns it from false to true
// says kUiHidden.
void PcMainWindow::toggle_mapping_ui() {
    mappingUiHidden_ = !mappingUiHidden_;
    presenter_.set_mapping_ui_hidden(mappingUiHidden_);
    request_overlay_refresh();
    show_mapping_status(mappingUiHidden_ ? kUiHidden : kUiShown);
    mark_dirty();
}

// The message and the key mapper's line are filled on each call; the others only when the profile
// has an element of that kind, or a macro exists. A profile with one lock and no compass, menu or
// macro fills message, keyMapper and viewLock and leaves the rest at their defaults for
// compose_hud_status().
std::u16string PcMainWindow::compose_hud_status_text() {
    HudStatusSources s;
    s.message = statusMessage_;
    s.keyMapper = keyMapper_.status_text();
    const PcMappingProfile& p = keyMapper_.profile();
    if (!p.locks.empty()) s.viewLock = viewLock_.status_text();
    if (!p.compasses.empty()) s.compass = compass_.status_text();
    if (!p.menus.empty()) s.menus = menu_.status_text();
    if (!macros_.empty()) s.macros = macroRunner_.status_text();
    return compose_hud_status(s);
}

// Shows the values the caller passes; wheelSwitch_ and blockUnbound_ are not read here, so the
// caller has to pass the current ones.
void PcMainWindow::refresh_toolbar(bool wheelswitch, bool blockunbound, int32_t petMode) {
    toolbar_.set_toggles(wheelswitch, blockunbound);
    toolbar_.set_pet_mode(petMode);
}
