#pragma once
// The notice shown before any other window at start-up: a title, one line and a button that can
// be used only after a three-second countdown; it closes itself three seconds after that. The
// window's one-second timer is its clock: every tick is one call of on_timer.
#include <cstdint>
#include <string>

inline constexpr char16_t kStartupNoticeTitle[] = u"声明";
inline constexpr char16_t kStartupNoticeLine[] = u"本程序仅供个人学习与测试使用。";
inline constexpr char16_t kStartupNoticeDoneText[] = u"我知道了";

struct NoticeRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool operator==(const NoticeRect&) const = default;
};

struct NoticePoint {
    int x = 0;
    int y = 0;
    bool operator==(const NoticePoint&) const = default;
};

// Colours as red, green, blue.
struct NoticeColour {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};

namespace startup_notice {

inline constexpr int kWidth = 420;
inline constexpr int kHeight = 240;
inline constexpr int kTimerId = 1;
inline constexpr unsigned kTimerPeriodMs = 1000;
inline constexpr int kCountdownSeconds = 3;
inline constexpr int kAutoCloseSeconds = 3;
inline constexpr int kButtonCorner = 8;

inline constexpr NoticeColour kBackground{20, 23, 29};
inline constexpr NoticeColour kAccent{226, 184, 75};  // top strip and the usable button
inline constexpr NoticeColour kCountingFill{33, 37, 45};
inline constexpr NoticeColour kCountingInk{168, 154, 124};
inline constexpr NoticeColour kDoneInk{24, 18, 9};
inline constexpr NoticeColour kTitleInk{240, 236, 226};
inline constexpr NoticeColour kLineInk{196, 200, 208};

// The window's top-left corner: centred on a primary screen of the given size.
NoticePoint window_position(int screenWidth, int screenHeight);
// The button in client coordinates of a client area w x h.
NoticeRect button_rect(int clientWidth, int clientHeight);
// Where the title and the line are drawn (single lines, centred in their rectangles).
NoticeRect accent_strip(int clientWidth);
NoticeRect title_rect(int clientWidth);
NoticeRect line_rect(int clientWidth);
// The countdown text of the button, "N 秒后可关闭".
std::u16string countdown_text(int seconds);

}  // namespace startup_notice

// The notice's countdown and its answers to the window's events.
class StartupNoticeModel {
public:
    enum class TimerResult { Nothing, Repaint, Close };

    int countdown() const { return countdown_; }
    int auto_close() const { return autoClose_; }
    bool closable() const { return countdown_ == 0; }

    // Timer 1, once a second.
    TimerResult on_timer();
    // A close request (WM_CLOSE): true when it may close the window.
    bool allows_close() const { return closable(); }
    // Esc and F4 never reach the default procedure, so neither Esc nor Alt+F4 closes the notice.
    static bool swallows_key(unsigned virtualKey);
    // A left button release at a client position: true when it closes the notice.
    bool closes_on_click(int x, int y, int clientWidth, int clientHeight) const;
    // What the button reads now.
    std::u16string button_text() const;

private:
    int countdown_ = startup_notice::kCountdownSeconds;
    int autoClose_ = 0;
};
