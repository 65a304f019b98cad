#pragma once
// PcMappingEditor: the on-screen mapping editor. It keeps the edit mode, the armed placement
// tool, the selection and every drag, turns mouse messages of the mirror window into profile
// edits and macro edits, and installs each change through a working copy of the live profile.
// Everything outside (the key mapper, the controllers, the window, the dialogs, the overlay's hit
// test) is reached through MappingEditorHost and the hit-test function, so the rules run on plain
// messages in tests. Main thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mapping/profile/mapping_profile.h"
#include "ui/editor/editor_records.h"

// What the overlay's hit test needs: the client size, the profile and the editor's view of it.
struct EditorHitQuery {
    int32_t width = 1;
    int32_t height = 1;
    const PcMappingProfile* profile = nullptr;
    bool editMode = false;
    int32_t selectedBinding = -1;
    int32_t selectedMenu = -1;
    bool compassSelected = false;
    const std::vector<PcMacro>* macros = nullptr;
    int32_t selectedMacro = -1;
    int32_t selectedStep = 0;
    bool stepPanelOpen = false;
    double opacity = 0.3;
    int32_t x = 0;  // client pixel
    int32_t y = 0;
};

// What the overlay's hit test answers (the part codes of the overlay).
struct EditorHit {
    int32_t part = 0;  // 0 nothing
    int32_t bindingIndex = 0;
    int32_t lockMode = 0;
    int32_t compassKey = -1;
    int32_t diagonalIndex = -1;
    int32_t sectorKind = -1;
    int32_t sectorIndex = -1;
    int32_t menuIndex = 0;
    int32_t macroIndex = 0;
    int32_t stepId = 0;
};

using EditorHitTest = std::function<EditorHit(const EditorHitQuery&)>;

// An element as the editor saw it when a dialog or a capture started for it. Its result applies
// only while the element is still that one: same kind, same place, same name, and no removal or
// replacement of that kind of element since (the generation).
enum class EditorElementKind : int32_t { Binding = 0, Menu, Lock, Compass, Macro };
inline constexpr std::size_t kEditorElementKinds = 5;
// Status text of a result or capture whose element was removed or replaced meanwhile.
inline constexpr char16_t kElementChanged[] = u"该元素已被删除或替换，未应用";
// Status texts of a key capture: one ended without keys, one asked for a view lock.
inline constexpr char16_t kCaptureCancelled[] = u"已取消绑定";
inline constexpr char16_t kLockAwaitKeys[] = u"请按下视角锁定的按键";

struct EditorElementRef {
    EditorElementKind kind = EditorElementKind::Binding;
    int32_t index = -1;
    std::string name;
    std::uint64_t generation = 0;
};

// Where the overlay picture lies in the client area, in client pixels: the video rectangle, which
// is letterboxed when the picture does not fill the window. The editor converts and hit-tests
// every point relative to it, so a press finds what the overlay drew under it.
struct EditorViewArea {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The rest of the program as the editor sees it; the main window implements it.
class MappingEditorHost {
public:
    virtual ~MappingEditorHost() = default;

    // Key mapper.
    virtual const PcMappingProfile& live_profile() = 0;
    virtual void install_profile(const PcMappingProfile& profile) = 0;
    virtual void set_mapper_enabled(bool enabled) = 0;
    virtual bool mapper_enabled() = 0;

    // Controllers.
    virtual void reset_view_lock_controller() = 0;
    virtual void reset_compass_controller() = 0;
    virtual void reset_menu_controller() = 0;
    virtual bool view_lock_engaged() = 0;
    virtual void hand_macros_to_runner(std::vector<PcMacro> copy) = 0;
    virtual void stop_running_macros() = 0;

    // Overlay and picture.
    virtual void set_overlay_macro_view(const std::vector<PcMacro>* macros, int32_t selectedMacro, int32_t selectedStep,
                                        bool stepPanelOpen) = 0;
    virtual bool mapping_ui_hidden() = 0;        // the toolbar hides the overlay
    virtual void request_overlay_refresh() = 0;  // overlay rebuild and redraw pending
    virtual void render_now() = 0;               // draw a frame at once
    virtual void set_status_text(const std::u16string& text) = 0;
    virtual void mark_dirty() = 0;

    // Window: the overlay picture's area, nothing when there is no valid window.
    virtual std::optional<EditorViewArea> view_area() = 0;
    virtual void capture_mouse() = 0;
    virtual void release_mouse_capture() = 0;  // only when the main window holds it

    // Dialogs. The capture runs modally and gives a capture only when confirmed with something;
    // the option dialogs are modeless and answer later through the apply_* calls.
    virtual std::optional<PcKeyCapture> run_key_bind_dialog() = 0;
    virtual bool open_normal_key_options_dialog(const PcNormalKeyOptions& seed, int32_t context) = 0;
    virtual bool open_lock_options_dialog(const PcLockOptions& seed, int32_t context) = 0;
    virtual bool open_compass_options_dialog(const PcCompassOptions& seed, int32_t context) = 0;
    virtual bool open_menu_options_dialog(const PcMenuOptions& seed, int32_t context) = 0;
};

class PcMappingEditor {
public:
    enum Tool : int32_t {
        kToolNone = 0,
        kToolKey = 1,
        kToolCompass = 2,
        kToolLock = 3,
        kToolWheelMenu = 4,
        kToolItemMenu = 5,
        kToolBackpackMenu = 6
    };
    enum MenuDrag : int32_t {
        kMenuDragNone = 0,
        kMenuDragWhole = 1,
        kMenuDragTap = 2,
        kMenuDragSecond = 3,
        kMenuDragThird = 4
    };

    // macros: the main window's macro list, edited in place.
    PcMappingEditor(MappingEditorHost& host, std::vector<PcMacro>& macros);

    void set_hit_test(EditorHitTest hitTest) { hitTest_ = std::move(hitTest); }

    // --- modes, tools, placement ---
    void set_edit_mode(bool on);
    void arm_key_tool();
    void arm_compass_tool();
    void arm_lock_tool();
    void arm_menu_tool(PcMenuCategory category);
    // A left press with a tool armed places the element; false when no tool is armed.
    bool place_element_at_click(std::intptr_t lParam);
    int32_t allocate_touch_slot();

    // --- mouse messages of the mirror window ---
    bool handle_editor_mouse(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    bool handle_lock_region_mouse(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

    // --- key bindings and menus (x, y client pixels) ---
    bool edit_binding_properties(int32_t index);
    bool rebind_binding_keys(int32_t index);
    bool delete_binding(int32_t index);
    bool drag_binding(int32_t x, int32_t y);
    bool open_menu_dialog(int32_t index);
    bool rebind_menu_keys(int32_t index);
    bool delete_menu(int32_t index);
    bool drag_menu(int32_t x, int32_t y);
    void apply_binding_dialog_result(int32_t index, const PcNormalKeyOptions& rec);
    void apply_menu_dialog_result(int32_t index, const PcMenuOptions& rec);

    // --- macros ---
    void create_macro_at_centre();
    bool add_macro_step(int32_t macroIndex, int32_t afterStepId, bool selectNew);
    bool rebind_macro_keys(int32_t macroIndex);
    void publish_macros();
    // After a slot load replaced the macro list: no selection, step 0, panel closed, published.
    void on_macros_replaced();
    // After a slot load replaced the profile: results of dialogs opened before find nothing.
    void on_profile_replaced();

    // --- element identity for dialog results and captures ---
    EditorElementRef element_ref(EditorElementKind kind, int32_t index) const;
    bool element_matches(const EditorElementRef& ref) const;
    // The key-binding capture is open: the editor takes no clicks and starts no other capture.
    bool capture_open() const { return captureOpen_; }

    // --- compass (the first of the profile) ---
    void open_compass_dialog();
    void delete_compass();
    void rebind_compass_keys(int32_t group);
    void drag_compass(int32_t x, int32_t y);
    void drag_compass_diagonal(int32_t x, int32_t y);
    void drag_compass_sector(int32_t x, int32_t y);
    void keep_compass_in_view(PcCompass& compass);
    void apply_compass_dialog_result(const PcCompassOptions& rec);

    // --- view lock (the first of the profile) ---
    void set_lock_mode(int32_t mode);
    void open_lock_options();
    bool rebind_lock_keys();
    int32_t hit_test_lock_region(int32_t x, int32_t y);
    bool drag_lock_region(int32_t nx, int32_t ny);
    void apply_lock_options(const PcLockOptions& rec);

    // --- state, for the overlay, the toolbar and tests ---
    bool edit_mode() const { return editMode_; }
    int32_t armed_tool() const { return armedTool_; }
    int32_t selected_binding() const { return selectedBinding_; }
    int32_t selected_menu() const { return selectedMenu_; }
    bool compass_selected() const { return compassSelected_; }
    int32_t selected_macro() const { return selectedMacro_; }
    int32_t selected_step() const { return selectedStep_; }
    bool step_panel_open() const { return stepPanelOpen_; }
    bool binding_dragging() const { return bindingDrag_; }
    int32_t menu_drag_mode() const { return menuDragMode_; }
    bool compass_dragging() const { return compassDrag_; }
    int32_t diagonal_drag_index() const { return diagonalDrag_ ? diagonalIndex_ : -1; }
    bool sector_dragging() const { return sectorDrag_; }
    int32_t lock_drag_part() const { return lockDragPart_; }
    bool macro_drag_active() const { return macroDrag_ || stepDrag_ || radiusDrag_ || tailDrag_; }
    // A drag of the editor's or of the view lock region is on: it holds the mouse capture.
    bool mouse_drag_active() const { return editor_drag_active() || lockDragPart_ != 0; }
    const std::u16string& status_message() const { return statusMessage_; }
    // Puts a text into the status line and asks for a redraw.
    void report_text(const std::u16string& text) { report(text); }

private:
    enum Reset : unsigned { kResetNone = 0, kResetLock = 1, kResetCompass = 2, kResetMenu = 4 };

    // Working copy: copy the live profile, change it, commit.
    PcMappingProfile working_copy() { return host_.live_profile(); }
    // Resets the controllers named, installs the copy, enables mapping (only for a non-empty
    // profile when onlyWhenNotEmpty), refreshes the overlay and reports or just stores status.
    // False when the copy was refused and nothing was installed.
    bool commit(const PcMappingProfile& copy, unsigned resets, const std::u16string& status, bool publishStatus = true,
                bool onlyWhenNotEmpty = false);
    // True, with the tool disarmed and a word, when adding elements more would make a mapping that
    // no slot load takes.
    bool refuse_more_elements(std::size_t adding);
    // A placement that replaced every element of a kind by a new one: a result or capture started
    // for the old element must not land on the new one, even under the same name at the same place.
    void note_replacement(EditorElementKind kind);
    void report(const std::u16string& text);
    // Runs the capture popup; nothing reaches the editor's mouse handlers meanwhile, and a capture
    // asked for while one is open gets nothing.
    std::optional<PcKeyCapture> run_capture();
    // Runs the capture for a new trigger of the element: the capture when it holds one and the
    // element is still that one; nothing otherwise, the cancel or the change reported.
    std::optional<PcKeyCapture> capture_trigger_for(const EditorElementRef& target);
    // A removal or replacement between the live profile and the copy about to be installed
    // moves the generation of that kind of element.
    void note_layout_changes(const PcMappingProfile& live, const PcMappingProfile& copy);
    void note_macro_layout();
    void set_status_quietly(const std::u16string& text) { statusMessage_ = text; }
    std::optional<EditorViewArea> view() { return host_.view_area(); }
    // The view area with each side at least 1 (the whole of a 1 x 1 client without a window).
    EditorViewArea view_at_least_one();
    // A client point in millionths of the view area; false when there is no valid window.
    bool to_normalized(int32_t x, int32_t y, int32_t& nx, int32_t& ny);

    bool any_selection() const;
    void clear_selection();
    void select_binding(int32_t index);
    void select_menu(int32_t index);
    void select_compass();
    void select_macro_step(int32_t macro, int32_t step);
    bool editor_drag_active() const;
    void end_editor_drags();
    void end_lock_region_drag();

    // Placement tools.
    void place_binding(int32_t nx, int32_t ny);
    void place_lock(int32_t nx, int32_t ny);
    void place_menu(int32_t nx, int32_t ny, PcMenuCategory category);
    void place_compass(int32_t nx, int32_t ny);

    // Mouse handler stages.
    bool editor_mouse_move(int32_t x, int32_t y);
    bool editor_press(int32_t x, int32_t y);
    bool editor_release(int32_t x, int32_t y);
    bool macro_press(const EditorHit& hit, int32_t nx, int32_t ny);
    bool macro_mouse_move(int32_t x, int32_t y);
    void macro_release();
    void change_step_value(int32_t part, int32_t macroIndex, int32_t stepId);
    void delete_macro_step(int32_t macroIndex, int32_t stepId);
    bool valid_macro(int32_t k) const { return k >= 0 && static_cast<std::size_t>(k) < macros_.size(); }

    MappingEditorHost& host_;
    std::vector<PcMacro>& macros_;
    std::array<std::uint64_t, kEditorElementKinds> generations_{};
    std::vector<std::string> publishedMacroNames_;
    bool captureOpen_ = false;
    EditorHitTest hitTest_;
    std::u16string statusMessage_;

    bool editMode_ = false;
    int32_t armedTool_ = kToolNone;
    int32_t nextSlotCandidate_ = 1;
    int32_t selectedBinding_ = -1;
    int32_t selectedMenu_ = -1;
    bool compassSelected_ = false;
    int32_t selectedMacro_ = -1;
    int32_t selectedStep_ = 0;
    bool stepPanelOpen_ = false;

    // Key binding drag.
    bool bindingDrag_ = false;
    bool bindingMoved_ = false;
    int32_t bindingAnchorX_ = 0, bindingAnchorY_ = 0;
    PcKeyBinding bindingOrigin_;
    // Menu drag.
    int32_t menuDragMode_ = kMenuDragNone;
    bool menuMoved_ = false;
    int32_t menuAnchorX_ = 0, menuAnchorY_ = 0;
    PcMenu menuOrigin_;
    // Compass drags.
    bool compassDrag_ = false;
    int32_t compassAnchorX_ = 0, compassAnchorY_ = 0;
    PcCompass compassOrigin_;
    bool diagonalDrag_ = false;
    int32_t diagonalIndex_ = -1;
    bool sectorDrag_ = false;
    int32_t sectorKind_ = -1, sectorIndex_ = -1;
    // View-lock region drag.
    int32_t lockDragPart_ = 0;
    int32_t lockAnchorX_ = 0, lockAnchorY_ = 0;
    PcViewLock lockOrigin_;
    // Macro drags.
    bool macroDrag_ = false;
    bool stepDrag_ = false;
    bool radiusDrag_ = false;
    bool tailDrag_ = false;
    int32_t macroAnchorX_ = 0, macroAnchorY_ = 0;
    PcMacro macroOrigin_;
    PcMacroStep stepOrigin_;
};
