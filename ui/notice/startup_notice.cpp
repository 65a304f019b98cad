/*
 * Computes where the notice's parts lie and runs its two-phase clock. A tick first lowers the
 * countdown; the tick that brings it to 0 arms the auto-close count, which later ticks lower until
 * one asks for the close. The button's text and its response to clicks both hinge on the countdown
 * having reached 0.
 */
#include "ui/notice/startup_notice.h"

#include "app/shared/win_messages.h"

namespace startup_notice {

NoticePoint window_position(int screenWidth, int screenHeight) {
    return {(screenWidth - kWidth) / 2, (screenHeight - kHeight) / 2};
}

// A 420 x 240 client area gives 140, 148, 280, 188: centred, 140 wide and 40 high.
NoticeRect button_rect(int w, int h) { return {w / 2 - 70, h - 92, w / 2 + 70, h - 52}; }

NoticeRect accent_strip(int w) { return {0, 0, w, 2}; }

NoticeRect title_rect(int w) { return {24, 26, w - 24, 60}; }

NoticeRect line_rect(int w) { return {24, 76, w - 24, 112}; }

std::u16string countdown_text(int seconds) {
    std::u16string digits;
    // The digit loop below yields nothing for 0, so this case supplies its own digit.
    if (seconds <= 0) {
        digits = u"0";
    } else {
        for (int v = seconds; v > 0; v /= 10) digits.insert(digits.begin(), static_cast<char16_t>(u'0' + v % 10));
    }
    return digits + u" 秒后可关闭";
}

}  // namespace startup_notice

// Starting from 3 and 3, ticks 1 to 3 return Repaint, 4 and 5 Nothing, and 6 Close.
StartupNoticeModel::TimerResult StartupNoticeModel::on_timer() {
    if (countdown_ > 0) {
        --countdown_;
        if (countdown_ == 0) autoClose_ = startup_notice::kAutoCloseSeconds;
        return TimerResult::Repaint;
    }
    if (autoClose_ > 0) {
        --autoClose_;
        if (autoClose_ == 0) return TimerResult::Close;
    }
    return TimerResult::Nothing;
}

bool StartupNoticeModel::swallows_key(unsigned virtualKey) {
    return virtualKey == vk::kEscape || virtualKey == vk::kF4;
}

bool StartupNoticeModel::closes_on_click(int x, int y, int clientWidth, int clientHeight) const {
    return closable() && startup_notice::button_rect(clientWidth, clientHeight).contains(x, y);
}

std::u16string StartupNoticeModel::button_text() const {
    return closable() ? std::u16string(kStartupNoticeDoneText) : startup_notice::countdown_text(countdown_);
}
