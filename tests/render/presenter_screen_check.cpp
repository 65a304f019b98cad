// Shows a known test pattern through the presenter until it is ended, for screenshot checks:
//   presenter_screen_check.exe [--upscale] [--full-screen]
// Prints "CLIENT x y width height" (the client area on screen) once the first picture is shown.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "render/presenter.h"

namespace {

Presenter* g_presenter = nullptr;

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_SIZE && g_presenter != nullptr) g_presenter->resize();
    if (msg == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// Quadrants red, green / blue, white, as in the Wine read-back tests.
FrameRecord pattern(std::uint64_t seq, int w, int h) {
    FrameRecord r;
    r.sequence = seq;
    r.width = w;
    r.height = h;
    r.pixels = std::make_shared<PixelBuffer>(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = r.pixels->data() + (static_cast<std::size_t>(y) * w + x) * 4;
            const bool top = y < h / 2;
            const bool left = x < w / 2;
            p[0] = top ? 0 : (left ? 255 : 255);
            p[1] = top ? (left ? 0 : 255) : (left ? 0 : 255);
            p[2] = top ? (left ? 255 : 0) : (left ? 0 : 255);
            p[3] = 0;
        }
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    bool upscale = false;
    bool fullScreen = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--upscale") == 0) upscale = true;
        if (std::strcmp(argv[i], "--full-screen") == 0) fullScreen = true;
    }
    WNDCLASSW wc{};
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = L"ZandrelPresenterScreenCheck";
    RegisterClassW(&wc);
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"presenter screen check", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100,
                                  100, 720, 220, nullptr, nullptr, wc.hInstance, nullptr);
    if (window == nullptr) return 2;
    Presenter presenter;
    g_presenter = &presenter;
    if (!presenter.initialize(reinterpret_cast<std::intptr_t>(window))) return 3;
    PresenterSettings settings;
    settings.stretchToFill = false;
    presenter.set_upscale_wanted(upscale);
    presenter.configure(settings);

    SharedViewState shared;
    shared.publish(FrameSlot::Main, pattern(1, 320, 180));
    if (!presenter.pull_frames(shared).newPicture) return 4;
    // Then a larger client: windowed the picture stays 320 x 180 between black bars; in full
    // screen it is enlarged to fill the width (through the upscale passes when on).
    settings.fullScreen = fullScreen;
    presenter.configure(settings);
    RECT outer{0, 0, 640, 480};
    AdjustWindowRectEx(&outer, WS_OVERLAPPEDWINDOW, FALSE, 0);
    SetWindowPos(window, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    RECT client{};
    GetClientRect(window, &client);
    std::printf("CLIENT %ld %ld %ld %ld\n", origin.x, origin.y, client.right, client.bottom);
    std::fflush(stdout);

    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) return 0;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        presenter.render(false);
        Sleep(15);
    }
}
