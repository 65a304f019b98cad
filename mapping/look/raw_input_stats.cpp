/*
 * Measures the raw-input stream while a menu is open and formats it as one status line, and keeps
 * the flag that asks the view lock for a prompt flush. Counting opens a measurement window on the
 * first message; update_raw_input_stats closes it, merges the menu controller's counters and adds
 * the result to totals that last until reset_raw_input_stats. The key routing at the end shares
 * none of this state and works on its arguments alone.
 */
#include "mapping/look/raw_input_stats.h"

#include <algorithm>

#include "app/shared/monotonic_clock.h"
#include "app/shared/win_messages.h"
#include "mapping/look/view_lock_controller.h"

namespace {

constexpr std::int64_t kNsPerMs = 1'000'000;

// Digits come out lowest first and are appended in reverse. The do loop runs at least once, so 0
// yields "0", and a 64-bit value needs at most 20 of the 24 places.
void append_number(std::u16string& text, std::uint64_t v) {
    char16_t digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char16_t>(u'0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n > 0) text += digits[--n];
}

void append_signed(std::u16string& text, std::int64_t v) {
    if (v < 0) {
        text += u'-';
        // Negating after the conversion to unsigned also works for the smallest 64-bit value,
        // whose positive counterpart does not fit the signed type.
        append_number(text, 0 - static_cast<std::uint64_t>(v));
    } else {
        append_number(text, static_cast<std::uint64_t>(v));
    }
}

void field(std::u16string& text, const char16_t* label, std::uint64_t v) {
    text += label;
    append_number(text, v);
}

void signed_field(std::u16string& text, const char16_t* label, std::int64_t v) {
    text += label;
    append_signed(text, v);
}

// The operands are unsigned, so a plain a - b would wrap to a huge number when there were more
// flushes than events.
std::uint64_t minus_or_zero(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

}  // namespace

PcRawInputStats::PcRawInputStats(PcRawInputHooks hooks) : hooks_(std::move(hooks)) {}

void PcRawInputStats::set_hooks(PcRawInputHooks hooks) { hooks_ = std::move(hooks); }

std::int64_t PcRawInputStats::now() const { return hooks_.nowNs ? hooks_.nowNs() : monotonic_ns(); }

void PcRawInputStats::flush_raw_input() {
    if (!rawInputPending_) return;
    if (hooks_.flushViewLock) hooks_.flushViewLock();
    rawInputPending_ = false;
}

void PcRawInputStats::count_menu_raw_input() {
    const std::int64_t t = now();
    // The first message after a report or a reset starts the window, so idle time before it is not
    // measured.
    if (!statsOpen_) {
        statsOpen_ = true;
        statsStart_ = t;
    }
    ++statsEvents_;
    statsLast_ = t;
}

void PcRawInputStats::count_menu_offer(bool handled) {
    ++rawOffered_;
    if (handled) ++rawHandled_;
}

std::optional<std::u16string> PcRawInputStats::update_raw_input_stats(bool force) {
    if (!statsOpen_ || statsEvents_ == 0) return std::nullopt;
    const std::int64_t t = now();
    const std::int64_t elapsed = (t - statsStart_) / kNsPerMs;
    // An unforced report waits for 250 ms since the first message or 80 ms without a new one.
    // Messages from 0 to 40 ms are therefore reported from 120 ms on.
    if (!force && elapsed < kReportEveryMs && t - statsLast_ < kReportAfterPauseMs * kNsPerMs) return std::nullopt;

    // The span ends at the last message, not at the present, so the pause that triggered the
    // report does not lower the rate. The minimum of 1 keeps a single message from dividing by
    // zero.
    const std::uint64_t span =
        static_cast<std::uint64_t>(std::max<std::int64_t>((statsLast_ - statsStart_) / kNsPerMs, 1));
    // Adding half the span rounds to the nearest integer: 20 messages in 30 ms give (20000 + 15) /
    // 30 = 667.
    const std::uint64_t rate = (statsEvents_ * 1000 + span / 2) / span;
    // The flush comes before the counters are taken, so motion still summed in the menu controller
    // counts in this report.
    if (hooks_.flushMenuMotion) hooks_.flushMenuMotion();
    const PcMenuRawCounters s = hooks_.takeMenuCounters ? hooks_.takeMenuCounters() : PcMenuRawCounters{};

    totals_.ms += span;
    totals_.events += statsEvents_;
    totals_.raw += s.rawEvents;
    totals_.flushes += s.flushes;
    totals_.forced += s.forcedFlushes;
    totals_.sumX += s.sumX;
    totals_.sumY += s.sumY;
    const std::uint64_t averageRate = totals_.ms == 0 ? 0 : (totals_.events * 1000 + totals_.ms / 2) / totals_.ms;

    std::u16string text = u"菜单原始输入 菜单=";
    text += s.open ? u"开" : u"关";
    text += u" 自由光标=";
    text += s.freeCursor ? u"是" : u"否";
    field(text, u" 跨度ms=", span);
    field(text, u" 经过ms=", static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed, 1)));
    field(text, u" 消息=", statsEvents_);
    field(text, u" 原始=", s.rawEvents);
    field(text, u" 速率/s=", rate);
    signed_field(text, u" | 移动X=", s.sumX);
    signed_field(text, u" Y=", s.sumY);
    field(text, u" | 转交=", rawOffered_);
    field(text, u" 已处理=", rawHandled_);
    field(text, u" | 原始=", s.rawEvents);
    field(text, u" 刷新=", s.flushes);
    field(text, u" 合并=", minus_or_zero(s.rawEvents, s.flushes));
    field(text, u" 强制=", s.forcedFlushes);
    field(text, u" | 累计ms=", totals_.ms);
    field(text, u" 平均速率/s=", averageRate);
    field(text, u" | 累计消息=", totals_.events);
    field(text, u" 累计原始=", totals_.raw);
    signed_field(text, u" 累计X=", totals_.sumX);
    signed_field(text, u" 累计Y=", totals_.sumY);
    field(text, u" | 累计刷新=", totals_.flushes);
    field(text, u" 累计合并=", minus_or_zero(totals_.raw, totals_.flushes));
    field(text, u" 累计强制=", totals_.forced);
    signed_field(text, u" | 光标=", s.cursorX);
    signed_field(text, u",", s.cursorY);

    // Closes the window but leaves totals_ alone; the next counted message starts a new one.
    statsEvents_ = 0;
    rawOffered_ = 0;
    rawHandled_ = 0;
    statsOpen_ = false;
    return text;
}

void PcRawInputStats::reset_raw_input_stats() {
    statsEvents_ = 0;
    rawOffered_ = 0;
    rawHandled_ = 0;
    statsOpen_ = false;
    totals_ = Totals{};
    // The snapshot is thrown away: taking it resets the menu controller's counters, which would
    // otherwise carry old motion into the first report.
    if (hooks_.takeMenuCounters) hooks_.takeMenuCounters();
}

bool route_key_in_free_mouse_menu(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam, bool menuOpen,
                                  int menuState, PcViewLockController& viewLock, PcWindowHandle window,
                                  const std::function<void()>& resetMenu, std::intptr_t* result) {
    using namespace winmsg;
    const bool keyDown = message == kKeyDown || message == kSysKeyDown;
    const bool keyUp = message == kKeyUp || message == kSysKeyUp;
    if (!menuOpen || menuState != kPcMenuStateFreeCursor || (!keyDown && !keyUp)) return false;
    std::intptr_t taken = 0;
    // Releases are handed to the view lock as well, so its record of held keys stays current, but
    // they still count as not taken here. The menu is reset only after the lock has accepted a key
    // press.
    if (!viewLock.on_window_message(window, message, wParam, lParam, &taken) || keyUp) return false;
    if (resetMenu) resetMenu();
    if (result != nullptr) *result = taken;
    return true;
}
