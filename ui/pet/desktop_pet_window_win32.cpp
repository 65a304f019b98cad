// The pet thread on Windows: GDI+, the layered topmost pet window, its timer and its drawing.
// Every decision is taken by PcDesktopPetWindow; this file turns them into window calls.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cstring>
#include <memory>

#include "app/shared/monotonic_clock.h"
#include "app/shared/top_down_dib_win32.h"
#include "assets/pet_sprite_0.h"
#include "assets/pet_sprite_1.h"
#include "assets/pet_sprite_2.h"
#include "assets/pet_sprite_3.h"
#include "assets/pet_sprite_4.h"
#include "ui/pet/desktop_pet_window.h"

namespace {

// RegisterClassExW and CreateWindowExW must name the same class, so both take it from here.
constexpr wchar_t kPetWindowClass[] = L"QVDesktopPetWnd";
constexpr wchar_t kPetWindowTitle[] = L"QV\u5A18";
constexpr UINT_PTR kPetTimerId = 1;
// About 30 ticks a second, so the 50 ms debounce out of the idle pose spans roughly two ticks.
constexpr UINT kPetTimerMs = 33;

struct EmbeddedSprite {
    const unsigned char* bytes;
    std::size_t size;
};

// The position in this table is the sprite number that pet_sprite_for_pose returns, so reordering
// the entries changes which picture a pose shows. sizeof gives the byte count only while the
// sources are true arrays; a pointer would yield its own size.
constexpr EmbeddedSprite kEmbeddedSprites[kPetSpriteCount] = {
    {kPetSprite0, sizeof(kPetSprite0)}, {kPetSprite1, sizeof(kPetSprite1)}, {kPetSprite2, sizeof(kPetSprite2)},
    {kPetSprite3, sizeof(kPetSprite3)}, {kPetSprite4, sizeof(kPetSprite4)},
};

// The high bit means the key is down now. The low bit, pressed since an earlier call, is masked
// off. The state is read without keyboard focus, which this window does not take.
bool key_down(int vk) { return (GetAsyncKeyState(vk) & 0x8000) != 0; }

PetInput read_input() {
    PetInput in;
    in.leftButton = key_down(VK_LBUTTON);
    in.rightButton = key_down(VK_RBUTTON);
    in.keyW = key_down('W');
    in.keyA = key_down('A');
    in.keyS = key_down('S');
    in.keyD = key_down('D');
    return in;
}

PetPoint cursor_position() {
    // Zeroed first, so a failed GetCursorPos yields (0, 0) rather than garbage.
    POINT p{};
    GetCursorPos(&p);
    return {p.x, p.y};
}

// The PNG bytes are copied into movable global memory; the stream frees it when released.
Gdiplus::Bitmap* decode_sprite(const EmbeddedSprite& sprite) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, sprite.size);
    if (!memory) return nullptr;
    void* target = GlobalLock(memory);
    if (!target) {
        GlobalFree(memory);
        return nullptr;
    }
    std::memcpy(target, sprite.bytes, sprite.size);
    GlobalUnlock(memory);
    IStream* stream = nullptr;
    // TRUE hands the memory block to the stream. Only when this call fails does the block still
    // belong to this function and need freeing here.
    if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
        GlobalFree(memory);
        return nullptr;
    }
    Gdiplus::Bitmap* bitmap = Gdiplus::Bitmap::FromStream(stream);
    stream->Release();  // the bitmap keeps its own reference while it needs the data
    // FromStream can return an object that failed to decode, so both the pointer and its status
    // are tested. The caller gets either a usable bitmap it must delete, or null.
    if (bitmap && bitmap->GetLastStatus() != Gdiplus::Ok) {
        delete bitmap;
        bitmap = nullptr;
    }
    return bitmap;
}

// The cast holds because run_thread stores Gdiplus::Bitmap pointers in these untyped fields.
Gdiplus::Bitmap* as_bitmap(const PetSprite& sprite) { return static_cast<Gdiplus::Bitmap*>(sprite.image); }

// Left and top can be negative, when a monitor sits left of or above the primary one.
PetVirtualScreen virtual_screen() {
    return {GetSystemMetrics(SM_XVIRTUALSCREEN), GetSystemMetrics(SM_YVIRTUALSCREEN),
            GetSystemMetrics(SM_CXVIRTUALSCREEN), GetSystemMetrics(SM_CYVIRTUALSCREEN)};
}

// Copies a premultiplied GDI+ picture into a DIB section and hands it to the layered window.
void update_layered(HWND window, Gdiplus::Bitmap& picture, PetPoint position, int width, int height) {
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    HBITMAP dib = create_top_down_dib(screen, width, height, &bits);
    if (dib && bits) {
        Gdiplus::Rect all(0, 0, width, height);
        Gdiplus::BitmapData data{};
        // Layered windows with AC_SRC_ALPHA expect colours already multiplied by alpha, hence the
        // PARGB lock format.
        if (picture.LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &data) == Gdiplus::Ok) {
            const auto* from = static_cast<const unsigned char*>(data.Scan0);
            auto* to = static_cast<unsigned char*>(bits);
            const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
            // Rows are copied one by one because the locked picture's stride need not equal width
            // * 4 and may be negative, which the signed offset allows for. The target rows are
            // packed: at width 100 each starts 400 bytes after the last.
            for (int y = 0; y < height; ++y) {
                std::memcpy(to + static_cast<std::size_t>(y) * rowBytes,
                            from + static_cast<std::ptrdiff_t>(y) * data.Stride, rowBytes);
            }
            picture.UnlockBits(&data);
        }
        HGDIOBJ old = SelectObject(memory, dib);
        POINT dest{position.x, position.y};
        SIZE size{width, height};
        POINT source{0, 0};
        // The constant alpha stays at 255, so only the per-pixel alpha counts; the pet's opacity
        // was already applied when the picture was drawn.
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        // Position, size and content change in this one call, so the window is never moved with an
        // old picture.
        UpdateLayeredWindow(window, screen, &dest, &size, memory, &source, 0, &blend, ULW_ALPHA);
        // A bitmap still selected into a device context cannot be deleted, so the old one goes
        // back before DeleteObject.
        SelectObject(memory, old);
    }
    if (dib) DeleteObject(dib);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

}  // namespace

// The window side of PcDesktopPetWindow. A timer message runs window_proc, on_timer and tick in
// turn; when the tick's plan asks for it, render draws the picture and update_layered shows it.
// Mouse messages go straight from window_proc to the pet's drag and wheel methods. The shared
// state is the PetRuntime held by the pet, which run_thread installs and removes.
struct PetWindowEdge {
    static LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    static void render(PcDesktopPetWindow& pet, PetRuntime& rt, const PetState& state, int sprite, float opacity);
    static void on_timer(PcDesktopPetWindow& pet, PetRuntime& rt, HWND hwnd);
    static PetRuntime* runtime(PcDesktopPetWindow& pet) { return pet.runtime_.get(); }
    static void set_runtime(PcDesktopPetWindow& pet, std::unique_ptr<PetRuntime> rt) { pet.runtime_ = std::move(rt); }
};

// Draws one frame off screen and passes it to the window. A missing sprite leaves the picture
// fully transparent, and a picture that cannot be created leaves the window and the last recorded
// size as they were.
void PetWindowEdge::render(PcDesktopPetWindow& pet, PetRuntime& rt, const PetState& state, int sprite, float opacity) {
    const PetRenderPlan plan = pet.prepare_render(rt, state, sprite, virtual_screen());
    const int width = plan.layout.width;
    const int height = plan.layout.height;
    Gdiplus::Bitmap picture(width, height, PixelFormat32bppPARGB);
    if (picture.GetLastStatus() != Gdiplus::Ok) return;
    {
        // The inner block ends the Graphics object before update_layered locks the same bitmap;
        // the lock could fail while drawing on it is unfinished.
        Gdiplus::Graphics g(&picture);
        g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
        g.Clear(Gdiplus::Color(0, 0, 0, 0));
        if (plan.spriteValid) {
            Gdiplus::Bitmap* image = as_bitmap(rt.sprites[static_cast<std::size_t>(sprite)]);
            Gdiplus::ColorMatrix matrix{};
            // An identity matrix keeps the colours; the alpha entry then scales transparency, so
            // alpha 200 at opacity 0.5 becomes 100.
            for (int i = 0; i < 5; ++i) matrix.m[i][i] = 1.0f;
            matrix.m[3][3] = opacity;
            Gdiplus::ImageAttributes attributes;
            attributes.SetColorMatrix(&matrix);
            const Gdiplus::Rect dest(plan.layout.drawX, 0, plan.layout.spriteWidth, plan.layout.spriteHeight);
            // The whole source image is stretched to the layout's sprite size, so sprites of
            // differing natural sizes all appear equally large.
            g.DrawImage(image, dest, 0, 0, static_cast<INT>(image->GetWidth()), static_cast<INT>(image->GetHeight()),
                        Gdiplus::UnitPixel, &attributes);
        }
    }
    update_layered(static_cast<HWND>(rt.window), picture, plan.position, width, height);
    rt.lastWidth = width;
    rt.lastHeight = height;
}

void PetWindowEdge::on_timer(PcDesktopPetWindow& pet, PetRuntime& rt, HWND hwnd) {
    const PetTickPlan plan = pet.tick(rt, read_input(), monotonic_ns());
    if (plan.hide) ShowWindow(hwnd, SW_HIDE);
    if (plan.show) ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    // An empty value leaves the style alone; otherwise its content sets or clears the one
    // transparent bit and keeps the other style bits.
    if (plan.clickThrough) {
        const LONG_PTR ex = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
        SetWindowLongPtrW(hwnd, GWL_EXSTYLE,
                          *plan.clickThrough ? (ex | WS_EX_TRANSPARENT)
                                             : (ex & ~static_cast<LONG_PTR>(WS_EX_TRANSPARENT)));
    }
    if (plan.render) render(pet, rt, plan.state, plan.sprite, plan.opacity);
}

LRESULT CALLBACK PetWindowEdge::window_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    // Null for messages sent during creation, before run_thread stores the pointer. The runtime is
    // also null until the sprites are loaded and after the loop ends, so each use below checks it.
    auto* pet = reinterpret_cast<PcDesktopPetWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    PetRuntime* rt = pet ? runtime(*pet) : nullptr;
    switch (msg) {
        // Closing leads to WM_DESTROY, whose quit message ends the loop in run_thread.
        case WM_CLOSE: DestroyWindow(hwnd); return 0;
        case WM_DESTROY:
            KillTimer(hwnd, kPetTimerId);
            PostQuitMessage(0);
            return 0;
        case WM_TIMER:
            if (wParam == kPetTimerId && rt) {
                on_timer(*pet, *rt, hwnd);
                return 0;
            }
            break;
        case WM_LBUTTONDOWN:
            // Capture keeps the moves coming when the cursor leaves the pet during a drag; it is
            // taken only if begin_drag accepts.
            if (rt && pet->begin_drag(*rt, cursor_position())) SetCapture(hwnd);
            return 0;
        case WM_MOUSEMOVE:
            if (rt) pet->drag_to(*rt, cursor_position(), (wParam & MK_LBUTTON) != 0);
            return 0;
        case WM_LBUTTONUP:
            if (rt && pet->end_drag(*rt)) ReleaseCapture();
            return 0;
        case WM_MOUSEWHEEL:
            // The macro yields a signed value, so scrolling back arrives as a negative delta.
            if (rt) pet->wheel(*rt, GET_WHEEL_DELTA_WPARAM(wParam));
            return 0;
        default: break;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// Posting works from another thread and does not wait for the pet's; DestroyWindow may be called
// only by the thread that created the window.
void PcDesktopPetWindow::post_close(void* window) { PostMessageW(static_cast<HWND>(window), WM_CLOSE, 0, 0); }

// Runs the pet's whole life on its own thread: GDI+ start, window, sprites, message loop, then
// teardown in reverse dependency order. If GDI+ or the window cannot be created it returns early,
// leaving no runtime behind.
void PcDesktopPetWindow::run_thread() {
    Gdiplus::GdiplusStartupInput startupInput;
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &startupInput, nullptr) != Gdiplus::Ok) return;
    const auto instance = static_cast<HINSTANCE>(instance_.load());

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = &PetWindowEdge::window_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = kPetWindowClass;
    RegisterClassExW(&wc);  // already registered by an earlier run: the class stays usable

    // WS_EX_LAYERED is required by UpdateLayeredWindow, and WS_EX_TOOLWINDOW keeps the pet off the
    // taskbar. The 1 x 1 size only lasts until the first render sets the real one.
    HWND hwnd = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, kPetWindowClass,
                                kPetWindowTitle, WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, instance, nullptr);
    if (!hwnd) {
        Gdiplus::GdiplusShutdown(token);
        return;
    }
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    const bool closeNow = window_published_late(hwnd);
    // Ticks are delivered only by the message loop below, so none arrives before the runtime is
    // installed.
    SetTimer(hwnd, kPetTimerId, kPetTimerMs, nullptr);
    ShowWindow(hwnd, SW_HIDE);

    std::array<Gdiplus::Bitmap*, kPetSpriteCount> images{};
    auto rt = std::make_unique<PetRuntime>();
    rt->instance = instance;
    rt->window = hwnd;
    for (int i = 0; i < kPetSpriteCount; ++i) {
        images[static_cast<std::size_t>(i)] = decode_sprite(kEmbeddedSprites[i]);
        // A sprite that fails to decode keeps its default entry while the others still load.
        if (Gdiplus::Bitmap* b = images[static_cast<std::size_t>(i)]) {
            rt->sprites[static_cast<std::size_t>(i)] = {b, static_cast<int>(b->GetWidth()),
                                                        static_cast<int>(b->GetHeight())};
        }
    }
    // The runtime only borrows the bitmaps; the images array owns them.
    PetWindowEdge::set_runtime(*this, std::move(rt));

    // Done after the setup so the normal path still cleans up: WM_DESTROY posts the quit message,
    // and the loop ends by itself.
    if (closeNow) DestroyWindow(hwnd);
    MSG msg;
    // GetMessageW returns 0 for the quit message and -1 for an error; both end the loop.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }

    // The runtime goes first because it points at the bitmaps, and the bitmaps go before GDI+ is
    // shut down, since deleting them needs it.
    PetWindowEdge::set_runtime(*this, nullptr);
    for (Gdiplus::Bitmap* b : images) delete b;
    // Normally the window is already gone; it remains only if the loop stopped without WM_DESTROY.
    if (IsWindow(hwnd)) DestroyWindow(hwnd);
    Gdiplus::GdiplusShutdown(token);
}
