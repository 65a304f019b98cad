#pragma once
// PcMappingToolbar: the small panel docked to the right of the mirror window. Collapsed it is one
// button, "PC 映射"; expanded it switches the mapping editor on and offers the placement tools,
// the scheme and hide-UI buttons, three toggles, the slot buttons, a count line and a status line.
// It never takes the keyboard focus. It reaches the rest of the program only through its
// callbacks, and its window only through MappingToolbarWindow, so every decision (layout,
// captions, mouse rules, commands) runs on plain calls in tests. Main thread only.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "mapping/profile/mapping_profile.h"
#include "ui/toolbar/toolbar_layout.h"

// The nineteen callbacks, in this order; each may be left empty.
struct PcMappingToolbarCallbacks {
    std::function<void()> newKey;
    std::function<void()> newCompass;
    std::function<void()> newViewLock;
    std::function<void()> newWheelMenu;
    std::function<void()> newItemMenu;
    std::function<void()> newBackpackMenu;
    std::function<void()> newMacro;
    std::function<void()> showSchemes;
    std::function<void()> toggleUi;
    std::function<void(int slot)> saveSlot;
    std::function<void(int slot)> loadSlot;
    std::function<void(bool on)> setEditMode;
    std::function<bool()> isEditMode;
    std::function<bool()> isUiHidden;
    std::function<std::u16string()> hudStatusText;
    std::function<int()> elementCount;
    std::function<void(bool on)> setWheelSwipe;
    std::function<void(bool on)> setBlockUnbound;
    std::function<void(int mode)> setPetMode;
};

class PcMappingToolbar;

// The toolbar's window as the decisions see it. Destroying it closes the window and frees
// everything the window holds (timer, fonts, back buffer, GDI+).
class MappingToolbarWindow {
public:
    virtual ~MappingToolbarWindow() = default;
    virtual void repaint() = 0;
    virtual void capture_mouse() = 0;
    virtual void release_mouse() = 0;
    // Lay out for the client size, dock to the owner, give the window its rounded outline.
    virtual void reshape() = 0;
    virtual void dock() = 0;
    // Show without activating and start the repaint timer.
    virtual void show() = 0;
};

// Builds the window for a toolbar (instance and owner are the platform's handles); nothing when
// it cannot be made. The program's own makes the Win32 panel.
using MappingToolbarWindowFactory =
    std::function<std::unique_ptr<MappingToolbarWindow>(PcMappingToolbar& toolbar, void* instance, void* owner)>;
std::unique_ptr<MappingToolbarWindow> make_mapping_toolbar_window(PcMappingToolbar& toolbar, void* instance,
                                                                  void* owner);

class PcMappingToolbar {
public:
    explicit PcMappingToolbar(MappingToolbarWindowFactory factory = &make_mapping_toolbar_window);
    ~PcMappingToolbar();
    PcMappingToolbar(const PcMappingToolbar&) = delete;
    PcMappingToolbar& operator=(const PcMappingToolbar&) = delete;

    // Tears down any previous window first, takes the callbacks, starts expanded when the editor
    // is on, builds and shows the panel and switches the editor to match. False when the window
    // cannot be made.
    bool create(void* instance, void* owner, PcMappingToolbarCallbacks callbacks);
    // Closes the window and frees its resources; harmless when there is none.
    void destroy();
    // To the owner's right edge, sized for the current state (every move and resize of the owner).
    void dock_to_owner();

    // The shown states of the toggles; no callback runs. A mode outside 0..2 shows as 0.
    void set_toggles(bool wheelSwipe, bool blockUnbound);
    void set_pet_mode(int mode);

    void run_command(int id);
    void layout_items(int width, int height);

    // Mouse messages of the panel (client pixels).
    void on_mouse_move(int x, int y);
    void on_left_down(int x, int y);
    void on_left_up(int x, int y);
    void on_capture_lost();

    // The repaint tick: true when the count or status line differs from what the last paint
    // showed, so the lines stay live while an unchanged panel is not drawn again.
    bool on_timer() const;
    void note_painted_lines(std::u16string status, std::u16string count);

    // What the paint shows; the count and status lines are asked anew each time.
    std::u16string caption(int id) const;
    std::u16string status_text() const;
    std::u16string count_text() const;

    bool exists() const { return window_ != nullptr; }
    bool expanded() const { return expanded_; }
    int hover_id() const { return hoverId_; }
    int pressed_id() const { return pressedId_; }
    bool capturing() const { return capturing_; }
    bool wheel_swipe_on() const { return wheelSwipeOn_; }
    bool block_unbound_on() const { return blockUnboundOn_; }
    int pet_mode() const { return petMode_; }
    const std::vector<ToolbarItem>& items() const { return items_; }

private:
    void repaint();
    void call(const std::function<void()>& f) {
        if (f) f();
    }
    void call_slot(const std::function<void(int)>& f, int slot) {
        if (f) f(slot);
    }

    MappingToolbarWindowFactory factory_;
    std::unique_ptr<MappingToolbarWindow> window_;
    std::vector<ToolbarItem> items_;
    PcMappingToolbarCallbacks callbacks_;
    bool expanded_ = false;
    int hoverId_ = toolbar::kNoItem;
    int pressedId_ = toolbar::kNoItem;
    bool wheelSwipeOn_ = false;
    bool blockUnboundOn_ = false;
    int petMode_ = 0;
    bool capturing_ = false;
    std::u16string paintedStatus_;
    std::u16string paintedCount_;
};

// The pieces of the status line when no message of its own is set: the key mapper's line and,
// for each controller the profile uses, that controller's line.
struct HudStatusSources {
    std::u16string message;  // the main window's latest status message
    std::u16string keyMapper;
    std::optional<std::u16string> viewLock;
    std::optional<std::u16string> compass;
    std::optional<std::u16string> menus;
    std::optional<std::u16string> macros;
};
std::u16string compose_hud_status(const HudStatusSources& sources);

// Macros plus the key bindings, view locks, compasses and menus of the profile.
int mapping_element_count(const PcMappingProfile& profile, std::size_t macroCount);
