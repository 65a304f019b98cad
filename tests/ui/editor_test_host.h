#pragma once
// A scripted stand-in for the main window as the mapping editor sees it: it keeps the live
// profile, records what the editor asked for and answers captures and dialogs from queues.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/shared/win_messages.h"
#include "ui/editor/mapping_editor.h"

class EditorTestHost : public MappingEditorHost {
public:
    PcMappingProfile profile;
    bool enabled = false;
    int enableCalls = 0;
    // Runs while the capture dialog is up (another part of the program changing the profile).
    std::function<void()> duringCapture;
    std::optional<EditorViewArea> area = EditorViewArea{0, 0, 1001, 1001};
    bool engaged = false;
    bool uiHidden = false;
    bool captured = false;
    int captureCalls = 0, releaseCalls = 0;
    int installs = 0, renders = 0, overlayRefreshes = 0, dirty = 0;
    int lockResets = 0, compassResets = 0, menuResets = 0;
    int runnerUpdates = 0, stopAllCalls = 0;
    std::vector<PcMacro> runnerMacros;
    const std::vector<PcMacro>* viewMacros = nullptr;
    int32_t viewSelectedMacro = -2, viewSelectedStep = -2;
    bool viewPanel = false;
    std::u16string status;
    // Each capture dialog takes the front entry; an empty queue cancels.
    std::deque<std::optional<PcKeyCapture>> captures;
    int captureDialogs = 0;
    // What the profile looked like while the capture dialog was up.
    std::vector<PcMappingProfile> profileDuringCapture;
    bool dialogsOpen = true;
    std::optional<PcNormalKeyOptions> keySeed;
    std::optional<PcLockOptions> lockSeed;
    std::optional<PcCompassOptions> compassSeed;
    std::optional<PcMenuOptions> menuSeed;
    int32_t dialogContext = -1;

    const PcMappingProfile& live_profile() override { return profile; }
    void install_profile(const PcMappingProfile& p) override {
        profile = p;
        ++installs;
    }
    void set_mapper_enabled(bool e) override {
        enabled = e;
        if (e) ++enableCalls;
    }
    bool mapper_enabled() override { return enabled; }
    void reset_view_lock_controller() override { ++lockResets; }
    void reset_compass_controller() override { ++compassResets; }
    void reset_menu_controller() override { ++menuResets; }
    bool view_lock_engaged() override { return engaged; }
    void hand_macros_to_runner(std::vector<PcMacro> copy) override {
        runnerMacros = std::move(copy);
        ++runnerUpdates;
    }
    void stop_running_macros() override { ++stopAllCalls; }
    void set_overlay_macro_view(const std::vector<PcMacro>* macros, int32_t m, int32_t s, bool panel) override {
        viewMacros = macros;
        viewSelectedMacro = m;
        viewSelectedStep = s;
        viewPanel = panel;
    }
    bool mapping_ui_hidden() override { return uiHidden; }
    void request_overlay_refresh() override { ++overlayRefreshes; }
    void render_now() override { ++renders; }
    void set_status_text(const std::u16string& text) override { status = text; }
    void mark_dirty() override { ++dirty; }
    std::optional<EditorViewArea> view_area() override { return area; }
    void capture_mouse() override {
        captured = true;
        ++captureCalls;
    }
    void release_mouse_capture() override {
        if (captured) ++releaseCalls;
        captured = false;
    }
    std::optional<PcKeyCapture> run_key_bind_dialog() override {
        ++captureDialogs;
        profileDuringCapture.push_back(profile);
        if (duringCapture) duringCapture();
        if (captures.empty()) return std::nullopt;
        std::optional<PcKeyCapture> c = captures.front();
        captures.pop_front();
        return c;
    }
    bool open_normal_key_options_dialog(const PcNormalKeyOptions& seed, int32_t context) override {
        keySeed = seed;
        dialogContext = context;
        return dialogsOpen;
    }
    bool open_lock_options_dialog(const PcLockOptions& seed, int32_t context) override {
        lockSeed = seed;
        dialogContext = context;
        return dialogsOpen;
    }
    bool open_compass_options_dialog(const PcCompassOptions& seed, int32_t context) override {
        compassSeed = seed;
        dialogContext = context;
        return dialogsOpen;
    }
    bool open_menu_options_dialog(const PcMenuOptions& seed, int32_t context) override {
        menuSeed = seed;
        dialogContext = context;
        return dialogsOpen;
    }
};

inline PcKeyCapture keys_capture(std::vector<int32_t> keys, std::u16string label, int32_t mouse = 0) {
    PcKeyCapture c;
    c.keys = std::move(keys);
    c.label = std::move(label);
    c.mouseCode = mouse;
    return c;
}

// lParam of a mouse message at a client point (signed 16-bit halves).
inline std::intptr_t point_lparam(int x, int y) {
    const auto lo = static_cast<std::uint16_t>(static_cast<int16_t>(x));
    const auto hi = static_cast<std::uint16_t>(static_cast<int16_t>(y));
    return static_cast<std::intptr_t>((static_cast<std::uint32_t>(hi) << 16) | lo);
}

// The editor with the host above, a 1001 x 1001 client (one pixel = 1000 millionths) and a hit
// test the test scripts.
struct EditorRig {
    EditorTestHost host;
    std::vector<PcMacro> macros;
    PcMappingEditor editor{host, macros};
    EditorHit nextHit;
    std::vector<EditorHitQuery> queries;

    EditorRig() {
        editor.set_hit_test([this](const EditorHitQuery& q) {
            queries.push_back(q);
            return nextHit;
        });
    }
    bool press(int x, int y) { return editor.handle_editor_mouse(winmsg::kLButtonDown, 0, point_lparam(x, y)); }
    bool move(int x, int y) { return editor.handle_editor_mouse(winmsg::kMouseMove, 0, point_lparam(x, y)); }
    bool release(int x, int y) { return editor.handle_editor_mouse(winmsg::kLButtonUp, 0, point_lparam(x, y)); }
    bool place(int x, int y) { return editor.place_element_at_click(point_lparam(x, y)); }
    void hit(int32_t part) {
        nextHit = EditorHit{};
        nextHit.part = part;
    }
    // Edit mode on with mapping enabled, as after the first placement.
    void editing() {
        editor.set_edit_mode(true);
        host.enabled = true;
    }
};
