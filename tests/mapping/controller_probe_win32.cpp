// A window that hands its input to the menu controller, the macro runner and the key mapper in the
// main window's chain order and writes every callback to a log file, one line each. The Wine test
// presses real keys and buttons over it (xdotool) and reads the log.
//   controller_probe.exe LOGFILE
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "mapping/controllers/controller_services.h"
#include "mapping/controllers/key_mapper.h"
#include "mapping/controllers/macro_runner.h"
#include "mapping/controllers/menu_controller.h"

namespace {

FILE* g_log = nullptr;
// Slots now down, set and cleared by the touch callbacks that all three controllers share. The key
// mapper asks it through its last callback, so it also sees slots that the menu or a macro holds.
bool g_busy[16] = {};

void log_line(const std::string& s) {
    if (g_log == nullptr) return;
    std::fputs((s + "\n").c_str(), g_log);
    // Flushed after each line, because the test reads the log while the program is still running.
    std::fflush(g_log);
}

std::string n(int v) { return std::to_string(v); }

std::int64_t steady_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool touch_down(int slot, int x, int y) {
    log_line("down " + n(slot) + " " + n(x) + " " + n(y));
    // The call is logged whatever the slot, but only 0 to 15 has an entry in g_busy.
    if (slot >= 0 && slot < 16) g_busy[slot] = true;
    return true;
}
bool touch_move(int slot, int x, int y) {
    log_line("move " + n(slot) + " " + n(x) + " " + n(y));
    return true;
}
bool touch_up(int slot) {
    log_line("up " + n(slot));
    if (slot >= 0 && slot < 16) g_busy[slot] = false;
    return true;
}
bool phone_key(int code, bool down) {
    log_line("key " + n(code) + (down ? " 1" : " 0"));
    return true;
}

PcMappingProfile probe_profile() {
    PcMappingProfile p;
    PcKeyBinding tap;
    tap.name = "key_a";
    tap.triggerKind = PcTriggerKind::Keyboard;
    tap.primaryCode = 'A';
    tap.action = PcBindingAction::Tap;
    tap.x = 250000;
    tap.y = 250000;
    tap.consumeInput = true;
    // The copies keep the tap's position and consumeInput, so each binding below sets only what
    // differs. All three sit at the same point and are told apart in the log by their action.
    PcKeyBinding hold = tap;
    hold.name = "key_ctrl_s";
    hold.keys = {pc_vk::kLControl, 'S'};
    hold.action = PcBindingAction::Hold;
    hold.holdEffect = 2;
    PcKeyBinding key = tap;
    key.name = "key_d";
    key.primaryCode = 'D';
    key.action = PcBindingAction::DeviceKey;
    key.deviceKey = 32;
    p.bindings = {tap, hold, key};
    PcMenu items;
    items.name = "items";
    items.category = PcMenuCategory::Items;
    items.keys = {VK_TAB};
    items.tapPoint = {100000, 200000};
    items.secondPoint = {300000, 400000};
    items.thirdPoint = {700000, 800000};
    p.menus = {items};
    return p;
}

std::vector<PcMacro> probe_macros() {
    PcMacro m;
    m.name = "macro_m";
    m.keys = {'M'};
    m.slot = 2;
    PcMacroStep a;
    a.id = 1;
    a.order = 1;
    a.kind = PcMacroStepKind::Tap;
    a.x1 = 500000;
    a.y1 = 500000;
    a.duration = 20;
    // The second step keeps the kind and duration of the first and changes its id, order and
    // position, so the log can show both steps and their sequence.
    PcMacroStep b = a;
    b.id = 2;
    b.order = 2;
    b.x1 = b.y1 = 600000;
    m.steps = {a, b};
    m.firstStepId = 1;
    return {m};
}

// The mapper's generator has a fixed seed, so it yields the same numbers in each run, while the
// macro runner's seed comes from a system function. The menu and the mapper share one clock.
struct Probe {
    PcMenuController menu{steady_ns, pc_process_rand15, pc_win32_window_services(), pc_win32_read_raw_mouse};
    PcMacroRunner macros{pc_win32_tick_ms, make_mt19937_uniform(pc_win32_macro_seed())};
    PcKeyMapper mapper{steady_ns, make_mt19937_uniform(12345), pc_win32_window_services()};
    PcMappingProfile profile = probe_profile();
};

Probe* g_probe = nullptr;

// The first controller to take a message ends the chain, so a key claimed by the menu never
// reaches the macros or the mapper. The result value is dropped; the window procedure answers 0
// for a taken message.
bool offer_to_chain(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    std::intptr_t result = 0;
    if (g_probe->menu.on_window_message(hwnd, msg, wParam, lParam, &result)) return true;
    if (g_probe->macros.on_window_message(hwnd, msg, wParam, lParam, &result)) return true;
    return g_probe->mapper.on_window_message(hwnd, msg, wParam, lParam, &result);
}

LRESULT CALLBACK probe_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
        case WM_DESTROY: PostQuitMessage(0); return 0;
        case WM_KEYDOWN:
            // Escape ends the probe and is never offered to the chain. Destroying the window posts
            // the quit message that the loop in main waits for.
            if (wParam == VK_ESCAPE) {
                DestroyWindow(hwnd);
                return 0;
            }
            [[fallthrough]];
        case WM_KEYUP:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
        case WM_KILLFOCUS:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
        case WM_XBUTTONDOWN:
        case WM_XBUTTONUP:
        case WM_MOUSEWHEEL:
            // A taken message must not reach DefWindowProcW, which would, for example, act on Alt
            // combinations itself.
            if (g_probe != nullptr && offer_to_chain(hwnd, msg, wParam, lParam)) return 0;
            break;
        default: break;  // WM_TIMER included: the main window hands it on the same way
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

}  // namespace

// Returns 2 without a usable log file, 3 if the window cannot be created and 0 after a normal
// quit.
int main(int argc, char** argv) {
    if (argc < 2) return 2;
    g_log = std::fopen(argv[1], "w");
    if (g_log == nullptr) return 2;
    std::srand(1);
    Probe probe;
    // Set before the window exists, since CreateWindowExW already calls the window procedure.
    g_probe = &probe;
    PcKeyMapperCallbacks kc{touch_down,
                            touch_move,
                            touch_up,
                            phone_key,
                            {},
                            {},
                            [](int slot) { return slot >= 0 && slot < 16 && g_busy[slot]; }};
    probe.mapper.set_callbacks(kc);
    probe.mapper.set_profile(probe.profile);
    probe.mapper.set_enabled(true);
    PcMenuCallbacks mc;
    mc.touchDown = touch_down;
    mc.touchUp = touch_up;
    mc.touchMove = touch_move;
    mc.tap = [](int x, int y, int avoid) {
        log_line("tap " + n(x) + " " + n(y) + " " + n(avoid));
        return true;
    };
    mc.menuOpened = [](PcMenuCategory c) { log_line("opened " + n(static_cast<int>(c))); };
    mc.menuClosed = [](PcMenuCategory c) { log_line("closed " + n(static_cast<int>(c))); };
    mc.warpCursor = [](int x, int y) { log_line("warp " + n(x) + " " + n(y)); };
    probe.menu.set_callbacks(mc);
    // The menu reads the profile that the mapper holds, so both work from the same one.
    probe.menu.set_profile_source([&probe]() -> const PcMappingProfile& { return probe.mapper.profile(); });
    probe.macros.set_callbacks({touch_down, touch_move, touch_up, phone_key, {}, {}});
    probe.macros.set_macros(probe_macros());

    WNDCLASSW wc{};
    wc.lpfnWndProc = probe_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // the arrow
    wc.lpszClassName = L"ZandrelControllerProbe";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"ControllerProbe", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400,
                                  300, nullptr, nullptr, wc.hInstance, nullptr);
    if (window == nullptr) return 3;
    SetForegroundWindow(window);
    SetFocus(window);
    // Written after the window has asked for the focus, as the sign that the controllers are set
    // up and input can be sent.
    log_line("ready");

    // The run loop's order: menu flush and tick, macro tick, key mapper tick unless a menu is open.
    for (;;) {
        MSG msg;
        // Empties the whole queue before the ticks, so they work on all input that has arrived so
        // far.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                std::fclose(g_log);
                return 0;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        probe.menu.flush_mouse_delta(false);
        probe.menu.tick();
        probe.macros.tick();
        // Asked after the menu's own tick, so if that tick closes the menu, the mapper runs again
        // in the same pass.
        if (!probe.menu.is_open()) probe.mapper.tick();
        // Sleeps until input arrives or 1 ms has passed, which keeps timed steps going without
        // input and without a busy loop.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
    }
}
