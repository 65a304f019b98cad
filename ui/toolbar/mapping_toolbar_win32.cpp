// The toolbar's Win32 panel: a no-activate tool window owned by the mirror window, painted with
// GDI+ shapes and GDI text into a cached back buffer. The decisions are PcMappingToolbar's; this
// file turns window messages into its calls and its items into pixels.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/shared/top_down_dib_win32.h"
#include "ui/dialogs/popup_drawing_win32.h"
#include "ui/toolbar/mapping_toolbar.h"

using namespace toolbar;

namespace {

constexpr wchar_t kPanelClass[] = L"ZandrelPcMappingToolbarPanel";
constexpr wchar_t kPanelTitle[] = L"PC\u6620\u5c04";
constexpr UINT_PTR kRepaintTimer = 1;
constexpr UINT kRepaintMs = 50;
constexpr int kCreateX = 100;
constexpr int kCreateY = 100;
constexpr int kFontPoints = 10;
constexpr float kIconPen = 1.4f;

// Gdiplus::Color takes alpha before red, green and blue. The overload below replaces the colour's
// own alpha, and colour_ref drops it because a COLORREF has none.
Gdiplus::Color colour(ToolbarColour c) { return Gdiplus::Color(c.a, c.r, c.g, c.b); }
Gdiplus::Color colour(ToolbarColour c, BYTE alpha) { return Gdiplus::Color(alpha, c.r, c.g, c.b); }
COLORREF colour_ref(ToolbarColour c) { return RGB(c.r, c.g, c.b); }

// A horizontal gold line, inset from both sides, that fades from its ends to its middle.
void fill_gold_glow(Gdiplus::Graphics& g, Gdiplus::REAL inset, Gdiplus::REAL y, Gdiplus::REAL width,
                    Gdiplus::REAL height, BYTE edgeAlpha, BYTE middleAlpha) {
    using namespace Gdiplus;
    // The caller keeps width above 2 * inset: the brush needs two different end points, and the
    // strip filled below is width - 2 * inset wide. The two end colours given here are overridden
    // by the three stops.
    LinearGradientBrush brush(PointF(inset, 0), PointF(width - inset, 0), colour(kGold, edgeAlpha),
                              colour(kGold, edgeAlpha));
    const Color colours[] = {colour(kGold, edgeAlpha), colour(kGold, middleAlpha), colour(kGold, edgeAlpha)};
    const REAL stops[] = {0.0f, 0.5f, 1.0f};
    brush.SetInterpolationColors(colours, stops, 3);
    g.FillRectangle(&brush, inset, y, width - 2 * inset, height);
}

// Zero means there was no DC to ask; dock passes it on to docked_toolbar_rect, whose scaling then
// falls back to the base DPI.
int window_dpi(HWND window) {
    HDC dc = GetDC(window);
    if (!dc) return 0;
    const int dpi = GetDeviceCaps(dc, LOGPIXELSX);
    ReleaseDC(window, dc);
    return dpi;
}

void apply_rounded_region(HWND window) {
    RECT rc;
    if (!GetClientRect(window, &rc) || rc.right <= 0 || rc.bottom <= 0) return;
    // The far edges of a region are exclusive, so one is added to keep the last column and row of
    // the client inside it.
    HRGN region = CreateRoundRectRgn(0, 0, rc.right + 1, rc.bottom + 1, kRegionCorner, kRegionCorner);
    if (region && !SetWindowRgn(window, region, TRUE)) DeleteObject(region);  // the window owns it on success
}

void add_rounded_rect(Gdiplus::GraphicsPath& path, Gdiplus::REAL x, Gdiplus::REAL y, Gdiplus::REAL w, Gdiplus::REAL h,
                      Gdiplus::REAL radius) {
    // The corner circles may not outgrow the rectangle, so the diameter is cut to its shorter
    // side: radius 20 in a 26 x 34 box gives 26, not 40. A zero diameter leaves no arc to add,
    // hence the plain rectangle.
    const Gdiplus::REAL d = std::min({radius * 2, w, h});
    if (d <= 0) {
        path.AddRectangle(Gdiplus::RectF(x, y, w, h));
        return;
    }
    // Angles run clockwise from the right-hand axis. The arcs go top left, top right, bottom
    // right, bottom left, and the path joins each to the next with a straight side, so another
    // order would cross the sides. CloseFigure adds the left one.
    path.AddArc(x, y, d, d, 180, 90);
    path.AddArc(x + w - d, y, d, d, 270, 90);
    path.AddArc(x + w - d, y + h - d, d, d, 0, 90);
    path.AddArc(x, y + h - d, d, d, 90, 90);
    path.CloseFigure();
}

void stroke_rounded(Gdiplus::Graphics& g, const Gdiplus::Pen& pen, Gdiplus::REAL x, Gdiplus::REAL y, Gdiplus::REAL w,
                    Gdiplus::REAL h, Gdiplus::REAL radius) {
    Gdiplus::GraphicsPath path;
    add_rounded_rect(path, x, y, w, h, radius);
    g.DrawPath(&pen, &path);
}

// Icons drawn in a 15 x 14 box.
void draw_icon(Gdiplus::Graphics& g, int id, const ToolbarRect& box, ToolbarColour ink) {
    // The shapes mix offsets from the box edges with fixed sizes such as 9 or 13 units, so they
    // fit that box and do not scale to another. An id without a case below draws nothing.
    Gdiplus::Pen pen(colour(ink), kIconPen);
    pen.SetStartCap(Gdiplus::LineCapRound);
    pen.SetEndCap(Gdiplus::LineCapRound);
    pen.SetLineJoin(Gdiplus::LineJoinRound);
    Gdiplus::SolidBrush fill(colour(ink));
    const Gdiplus::REAL l = static_cast<Gdiplus::REAL>(box.left), t = static_cast<Gdiplus::REAL>(box.top);
    const Gdiplus::REAL w = static_cast<Gdiplus::REAL>(box.right - box.left);
    const Gdiplus::REAL h = static_cast<Gdiplus::REAL>(box.bottom - box.top);
    const Gdiplus::REAL cx = l + w / 2, cy = t + h / 2;
    switch (id) {
        case kIdPrimary:  // power
            // Sweeping 300 degrees from -60 stops at 240, which leaves a 60-degree gap centred on
            // the top, where the upright stroke goes.
            g.DrawArc(&pen, cx - 4.5f, cy - 3.5f, 9.0f, 9.0f, -60.0f, 300.0f);
            g.DrawLine(&pen, cx, cy - 6.0f, cx, cy - 0.5f);
            break;
        case kIdNewKey:  // keyboard
            stroke_rounded(g, pen, l, t + 2, w, h - 4, 2);
            for (int row = 0; row < 2; ++row) {
                for (int col = 0; col < 3; ++col) {
                    g.FillRectangle(&fill, l + 3.0f + col * 3.5f, t + 5.0f + row * 3.0f, 1.6f, 1.6f);
                }
            }
            break;
        case kIdNewCompass:  // direction pad
            stroke_rounded(g, pen, l + 0.5f, t, w - 1, h, 3);
            g.DrawLine(&pen, cx, t + 3, cx, t + h - 3);
            g.DrawLine(&pen, l + 4, cy, l + w - 4, cy);
            break;
        case kIdNewViewLock:  // an eye-like ellipse over a frame
            g.DrawEllipse(&pen, cx - 4.0f, t, 8.0f, 5.0f);
            stroke_rounded(g, pen, l + 1, t + 7, w - 2, h - 7, 2);
            break;
        case kIdWheelMenu:  // wheel
            g.DrawEllipse(&pen, cx - 6.5f, cy - 6.5f, 13.0f, 13.0f);
            g.DrawLine(&pen, cx, cy - 6.5f, cx, cy + 6.5f);
            g.DrawLine(&pen, cx - 6.5f, cy, cx + 6.5f, cy);
            g.FillEllipse(&fill, cx - 1.5f, cy - 1.5f, 3.0f, 3.0f);
            break;
        case kIdItemMenu:  // list
            stroke_rounded(g, pen, l + 0.5f, t + 0.5f, w - 1, h - 1, 2);
            g.DrawLine(&pen, l + 4, t + 5, l + w - 4, t + 5);
            g.DrawLine(&pen, l + 4, t + 9, l + w - 4, t + 9);
            break;
        case kIdBackpackMenu: {  // bag
            // The body is one closed outline, so its pieces follow each other clockwise: top edge,
            // right side, rounded bottom swept from right to left, left side back up.
            Gdiplus::GraphicsPath body;
            body.AddLine(l + 3, t + 4, l + w - 3, t + 4);
            body.AddLine(l + w - 3, t + 4, l + w - 1, t + h - 4);
            body.AddArc(l + 1, t + h - 8, w - 2, 7.0f, 0, 180);
            body.AddLine(l + 1, t + h - 4, l + 3, t + 4);
            body.CloseFigure();
            g.DrawPath(&pen, &body);
            g.DrawArc(&pen, cx - 3.0f, t, 6.0f, 7.0f, 180.0f, 180.0f);
            g.DrawLine(&pen, cx, t + 7, cx, t + h - 3);
            break;
        }
        case kIdNewMacro: {  // play
            const Gdiplus::PointF tri[] = {{l + 3, t + 1}, {l + w - 2, cy}, {l + 3, t + h - 1}};
            g.DrawPolygon(&pen, tri, 3);
            break;
        }
        case kIdSchemes:  // document
            stroke_rounded(g, pen, l + 2, t, w - 4, h, 2);
            g.DrawLine(&pen, l + 5, t + 3, l + w - 5, t + 3);
            break;
        case kIdToggleUi:  // eye
            g.DrawBezier(&pen, l, cy, l + 4, t, l + w - 4, t, l + w, cy);
            g.DrawBezier(&pen, l, cy, l + 4, t + h, l + w - 4, t + h, l + w, cy);
            g.FillEllipse(&fill, cx - 2.0f, cy - 2.0f, 4.0f, 4.0f);
            break;
        case kIdWheelSwipe:  // mouse
            g.DrawEllipse(&pen, cx - 4.5f, t, 9.0f, h);
            g.DrawLine(&pen, cx, t + 1, cx, t + 5);
            g.DrawLine(&pen, cx - 4.0f, t + 5, cx + 4.0f, t + 5);
            break;
        case kIdBlockUnbound:  // blocked key
            stroke_rounded(g, pen, l + 0.5f, t + 0.5f, w - 1, h - 1, 2);
            g.DrawLine(&pen, l + 3, t + h - 3, l + w - 3, t + 3);
            break;
        case kIdPetMode: {  // cat face
            const Gdiplus::PointF leftEar[] = {{l + 2, t + 5}, {l + 3, t}, {l + 6, t + 3}};
            const Gdiplus::PointF rightEar[] = {{l + w - 2, t + 5}, {l + w - 3, t}, {l + w - 6, t + 3}};
            g.DrawPolygon(&pen, leftEar, 3);
            g.DrawPolygon(&pen, rightEar, 3);
            g.DrawEllipse(&pen, l + 1.5f, t + 3, w - 3, h - 3);
            g.FillEllipse(&fill, cx - 3.5f, cy + 1, 2.0f, 2.0f);
            g.FillEllipse(&fill, cx + 1.5f, cy + 1, 2.0f, 2.0f);
            break;
        }
        default: break;
    }
}

class ToolbarWindowWin32 final : public MappingToolbarWindow {
public:
    // The member defaults are set before this body runs, which matters because CreateWindowExW
    // already sends messages to proc. panel_ is still null during them, so layout_to_client does
    // nothing until that call has returned.
    ToolbarWindowWin32(PcMappingToolbar& toolbar, HINSTANCE instance, HWND owner) : toolbar_(toolbar), owner_(owner) {
        Gdiplus::GdiplusStartupInput input;
        gdiplusUp_ = Gdiplus::GdiplusStartup(&gdiplusToken_, &input, nullptr) == Gdiplus::Ok;
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &ToolbarWindowWin32::static_proc;
        wc.hInstance = instance;
        wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        wc.lpszClassName = kPanelClass;
        RegisterClassExW(&wc);  // already registered by an earlier panel: fine
        const bool expanded = toolbar_.expanded();
        // The window starts hidden, at a fixed position and an unscaled size; dock moves it beside
        // the owner and scales it. The last argument reaches static_proc in WM_NCCREATE. Having an
        // owner keeps the panel above that window and ties its life to it.
        panel_ = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW, kPanelClass, kPanelTitle, WS_POPUP, kCreateX,
                                 kCreateY, expanded ? kExpandedWidth : kCollapsedWidth,
                                 expanded ? kExpandedHeight : kCollapsedHeight, owner, nullptr, instance, this);
        textFont_ = create_ui_font(kFontPoints, false, CLEARTYPE_QUALITY);
        boldFont_ = create_ui_font(kFontPoints, true, CLEARTYPE_QUALITY);
        // The stars are chosen once per window and kept, so they stay put from one paint to the
        // next. The mask bounds the values to 0..32767, the range make_toolbar_stars divides by.
        std::srand(GetTickCount());
        stars_ = make_toolbar_stars([] { return std::rand() & 0x7FFF; });
    }

    ~ToolbarWindowWin32() override {
        // DestroyWindow runs WM_DESTROY through proc while this object is still whole, and that
        // handler clears panel_. When the owner went first, panel_ is already null and just the
        // GDI objects and GDI+ remain to be freed.
        if (panel_) {
            KillTimer(panel_, kRepaintTimer);
            DestroyWindow(panel_);
        }
        // A bitmap cannot be deleted while a DC holds it, so the DC gets its first bitmap back
        // before it goes, and the back buffer is deleted after.
        if (backDc_) {
            SelectObject(backDc_, previousBitmap_);
            DeleteDC(backDc_);
        }
        if (backBitmap_) DeleteObject(backBitmap_);
        if (textFont_) DeleteObject(textFont_);
        if (boldFont_) DeleteObject(boldFont_);
        if (gdiplusUp_) Gdiplus::GdiplusShutdown(gdiplusToken_);
    }

    bool created() const { return panel_ != nullptr; }

    void repaint() override {
        if (panel_) InvalidateRect(panel_, nullptr, FALSE);
    }
    void capture_mouse() override {
        if (panel_) SetCapture(panel_);
    }
    void release_mouse() override {
        if (panel_ && GetCapture() == panel_) ReleaseCapture();
    }
    // dock may change the size, and SetWindowPos then sends WM_SIZE, which lays out again before
    // dock returns. The first layout still matters when the size stays the same; the outline comes
    // last so that it fits the final size.
    void reshape() override {
        if (!panel_) return;
        layout_to_client();
        dock();
        apply_rounded_region(panel_);
    }
    void dock() override {
        if (!panel_ || !owner_ || !IsWindow(owner_)) return;
        RECT owner;
        if (!GetWindowRect(owner_, &owner)) return;
        const ToolbarRect r = docked_toolbar_rect(owner.right, owner.top, toolbar_.expanded(), window_dpi(owner_));
        SetWindowPos(panel_, HWND_TOPMOST, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOACTIVATE);
    }
    void show() override {
        if (!panel_) return;
        ShowWindow(panel_, SW_SHOWNOACTIVATE);
        SetTimer(panel_, kRepaintTimer, kRepaintMs, nullptr);
    }

private:
    static LRESULT CALLBACK static_proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        // WM_NCCREATE carries the pointer given to CreateWindowExW. Messages before it, such as
        // WM_GETMINMAXINFO, find no pointer and take the default path.
        if (msg == WM_NCCREATE) {
            auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        }
        auto* self = reinterpret_cast<ToolbarWindowWin32*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
        if (!self) return DefWindowProcW(hwnd, msg, wParam, lParam);
        // The pointer is cleared at the last message a window gets, so nothing can reach the
        // object through the handle afterwards; self still handles this one.
        if (msg == WM_NCDESTROY) SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        return self->proc(hwnd, msg, wParam, lParam);
    }

    LRESULT proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        switch (msg) {
            case WM_DESTROY:
                // Also reached when the owner goes first and takes its owned windows with it.
                panel_ = nullptr;
                // With panel_ null the calls that act on the window return at once, so the toolbar
                // may keep using this object until it destroys it.
                return 0;
            case WM_SIZE:
                layout_to_client();
                apply_rounded_region(hwnd);
                return 0;
            case WM_PAINT: paint(hwnd); return 0;
            case WM_ERASEBKGND: return 1;
            case WM_TIMER:
                if (wParam != kRepaintTimer) break;
                if (toolbar_.on_timer()) repaint();
                return 0;
            // A click on the panel never moves the keyboard focus away from the mirror window.
            case WM_MOUSEACTIVATE: return MA_NOACTIVATE;
            // The signed macros matter: while the mouse is captured, positions left of or above
            // the panel are negative, and LOWORD would turn -1 into 65535.
            case WM_MOUSEMOVE: toolbar_.on_mouse_move(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); return 0;
            case WM_LBUTTONDOWN: toolbar_.on_left_down(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); return 0;
            case WM_LBUTTONUP: toolbar_.on_left_up(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); return 0;
            // Windows also sends this from within ReleaseCapture, so on_capture_lost can run
            // inside the toolbar call that led to release_mouse.
            case WM_CAPTURECHANGED: toolbar_.on_capture_lost(); return 0;
            default: break;
        }
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }

    void layout_to_client() {
        RECT rc;
        if (panel_ && GetClientRect(panel_, &rc)) toolbar_.layout_items(rc.right - rc.left, rc.bottom - rc.top);
    }

    bool ensure_back_buffer(HDC target, int w, int h) {
        if (backDc_ && backWidth_ == w && backHeight_ == h) return true;
        if (!backDc_) {
            backDc_ = CreateCompatibleDC(target);
            if (!backDc_) return false;
        }
        void* bits = nullptr;
        HBITMAP bitmap = create_top_down_dib(target, w, h, &bits);
        // On failure the old bitmap and its size stay recorded, so the buffer remains consistent
        // and a later paint can try again.
        if (!bitmap) return false;
        HGDIOBJ old = SelectObject(backDc_, bitmap);
        // Only the first selection returns the bitmap the DC was created with; later ones return
        // the previous back buffer, which is deleted next, once the DC has let go of it.
        if (!previousBitmap_) previousBitmap_ = old;
        if (backBitmap_) DeleteObject(backBitmap_);
        backBitmap_ = bitmap;
        backWidth_ = w;
        backHeight_ = h;
        return true;
    }

    struct Caption {
        ToolbarItem item;
        std::wstring text;
        ToolbarTextBox box;
    };

    // Needs ensure_back_buffer to have succeeded, since it measures on backDc_. Each Caption
    // copies its item, so both paint passes work from the same positions and texts.
    std::vector<Caption> measure() {
        std::vector<Caption> out;
        for (const ToolbarItem& item : toolbar_.items()) {
            const std::u16string caption = toolbar_.caption(item.id);
            // wchar_t is 16 bits on Windows, so copying unit by unit keeps surrogate pairs intact.
            Caption c{item, std::wstring(caption.begin(), caption.end()), {}};
            // toolbar_text_box applies the same rule to box.bold, but it needs the width first.
            // The two must agree, or a text is drawn in another font than it was measured in.
            const bool bold = item.kind == kKindPrimary || item.kind == kKindTitle;
            HGDIOBJ old = SelectObject(backDc_, bold ? boldFont_ : textFont_);
            SIZE size{};
            // The letter spacing of titles is not counted here; their text box spans the item and
            // ignores this width.
            GetTextExtentPoint32W(backDc_, c.text.c_str(), static_cast<int>(c.text.size()), &size);
            SelectObject(backDc_, old);
            c.box = toolbar_text_box(item, size.cx);
            out.push_back(std::move(c));
        }
        return out;
    }

    void paint_shapes(const std::vector<Caption>& captions, int w, int h) {
        using namespace Gdiplus;
        // g ends with this function, before paint_texts draws with plain GDI on the same DC. GDI+
        // may hold drawing back, so mixing the two while a Graphics is alive is unreliable.
        Graphics g(backDc_);
        g.SetSmoothingMode(SmoothingModeAntiAlias);
        const REAL W = static_cast<REAL>(w), H = static_cast<REAL>(h);

        LinearGradientBrush back(PointF(0, 0), PointF(0, H), colour(kBackTop), colour(kBackBottom));
        const Color backColours[] = {colour(kBackTop), colour(kBackMiddle), colour(kBackBottom)};
        const REAL backStops[] = {0.0f, kBackMiddleAt, 1.0f};
        back.SetInterpolationColors(backColours, backStops, 3);
        // The back buffer still holds the last frame. Going one unit past each side lets no
        // antialiased edge pixel mix with it.
        g.FillRectangle(&back, -1.0f, -1.0f, W + 2, H + 2);

        for (const ToolbarStar& s : stars_) {
            if (s.y >= H) continue;
            SolidBrush star(colour(kStar, s.alpha));
            g.FillEllipse(&star, s.x - s.size, s.y - s.size, 2 * s.size, 2 * s.size);
        }

        // The limits 32 here and 28 below are twice the insets: a narrower panel would leave the
        // glow no width.
        if (W > 32) fill_gold_glow(g, 16.0f, 0.0f, W, 2.0f, 0, 255);
        Pen outline(colour(kBronze), 1.0f);
        stroke_rounded(g, outline, 0.5f, 0.5f, W - 1, H - 1, kRegionCorner);
        if (W > 28) fill_gold_glow(g, 14.0f, 1.0f, W, 1.0f, 6, 52);

        for (const Caption& c : captions) {
            const ToolbarItem& i = c.item;
            const ToolbarItemLook look = toolbar_item_look(i, toolbar_.hover_id(), toolbar_.pressed_id());
            const REAL l = static_cast<REAL>(i.left), t = static_cast<REAL>(i.top);
            const REAL iw = static_cast<REAL>(i.right - i.left), ih = static_cast<REAL>(i.bottom - i.top);
            if (look.drawsBody) {
                GraphicsPath body;
                // Half the height as radius turns the ends into semicircles: 15 for a 30-pixel
                // row.
                add_rounded_rect(body, l, t, iw, ih, look.pill ? ih / 2 : static_cast<REAL>(kButtonCorner));
                // The gradient reaches half a unit past the body at both ends. The brush repeats
                // outside its span, which could otherwise put a line of the wrong colour on an
                // edge.
                LinearGradientBrush fill(PointF(0, t - 0.5f), PointF(0, t + ih + 0.5f), colour(look.fillTop),
                                         colour(look.fillBottom));
                g.FillPath(&fill, &body);
                Pen edge(colour(look.outline), 1.0f);
                g.DrawPath(&edge, &body);
                if (look.hoverBar && ih > 8) {
                    SolidBrush bar(colour(kGold));
                    g.FillRectangle(&bar, l + 1, t + 4, 2.0f, ih - 8);
                }
            }
            if (c.box.hasIcon) draw_icon(g, i.id, c.box.icon, look.icon);
        }
    }

    void paint_texts(const std::vector<Caption>& captions) {
        SetBkMode(backDc_, TRANSPARENT);
        for (const Caption& c : captions) {
            const ToolbarItemLook look = toolbar_item_look(c.item, toolbar_.hover_id(), toolbar_.pressed_id());
            HGDIOBJ old = SelectObject(backDc_, c.box.bold ? boldFont_ : textFont_);
            SetTextColor(backDc_, colour_ref(look.text));
            // Spacing belongs to the DC, not to the font, so it is reset after the text; otherwise
            // the next measure would count it.
            SetTextCharacterExtra(backDc_, c.box.letterSpacing);
            RECT r{c.box.text.left, c.box.text.top, c.box.text.right, c.box.text.bottom};
            UINT format = DT_NOPREFIX;
            switch (c.box.align) {
                case ToolbarTextAlign::Left: format |= DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS; break;
                case ToolbarTextAlign::Centre: format |= DT_CENTER | DT_VCENTER | DT_SINGLELINE; break;
                case ToolbarTextAlign::Wrap: format |= DT_LEFT | DT_TOP | DT_WORDBREAK | DT_EDITCONTROL; break;
            }
            DrawTextW(backDc_, c.text.c_str(), static_cast<int>(c.text.size()), &r, format);
            SetTextCharacterExtra(backDc_, 0);
            SelectObject(backDc_, old);
        }
    }

    void paint(HWND hwnd) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT rc;
        GetClientRect(hwnd, &rc);
        const int w = std::max<int>(rc.right - rc.left, 1);
        const int h = std::max<int>(rc.bottom - rc.top, 1);
        if (dc && ensure_back_buffer(dc, w, h)) {
            const std::vector<Caption> captions = measure();
            paint_shapes(captions, w, h);
            paint_texts(captions);
            BitBlt(dc, 0, 0, w, h, backDc_, 0, 0, SRCCOPY);
            // Recorded only after a finished paint: when the back buffer could not be made, the
            // earlier lines stay in place for on_timer to compare with.
            toolbar_.note_painted_lines(toolbar_.status_text(), toolbar_.count_text());
        }
        EndPaint(hwnd, &ps);
    }

    PcMappingToolbar& toolbar_;
    HWND owner_ = nullptr;
    HWND panel_ = nullptr;
    ULONG_PTR gdiplusToken_ = 0;
    bool gdiplusUp_ = false;
    HFONT textFont_ = nullptr;
    HFONT boldFont_ = nullptr;
    HBITMAP backBitmap_ = nullptr;
    HDC backDc_ = nullptr;
    HGDIOBJ previousBitmap_ = nullptr;
    int backWidth_ = 0;
    int backHeight_ = 0;
    std::vector<ToolbarStar> stars_;
};

}  // namespace

std::unique_ptr<MappingToolbarWindow> make_mapping_toolbar_window(PcMappingToolbar& toolbar, void* instance,
                                                                  void* owner) {
    auto window =
        std::make_unique<ToolbarWindowWin32>(toolbar, static_cast<HINSTANCE>(instance), static_cast<HWND>(owner));
    // A constructor has no return value to report failure with, so the object is asked here.
    // Returning nullptr destroys it, which frees the fonts and GDI+ it had taken.
    if (!window->created()) return nullptr;
    return window;
}
