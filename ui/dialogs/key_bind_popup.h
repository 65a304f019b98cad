#pragma once
// The key-binding popup's geometry, hit test and picture: a 420 x 292 card centred in the client
// area holding the title, the close mark, the combination field, the capture-mouse button, a hint
// and the cancel and OK buttons.
#include <cstdint>
#include <vector>

#include "ui/dialogs/key_bind_capture.h"
#include "ui/dialogs/popup_draw_list.h"

namespace key_bind_popup {

inline constexpr char16_t kClassName[] = u"ZandrelPcBindDialogV2";
inline constexpr char16_t kTitle[] = u"绑定按键";
inline constexpr int32_t kWindowWidth = 460;
inline constexpr int32_t kWindowHeight = 340;
inline constexpr int32_t kCardWidth = 420;
inline constexpr int32_t kCardHeight = 292;

inline constexpr char16_t kWaitingText[] = u"等待键鼠";
inline constexpr char16_t kArmedButtonText[] = u"请按键盘 + 鼠标/滚轮组合...";
inline constexpr char16_t kIdleButtonText[] = u"捕获鼠标/滚轮 / 键鼠组合";
inline constexpr char16_t kHintText[] = u"直接按键盘组合，或点击捕获鼠标/滚轮；Enter 确认，Esc 取消";
inline constexpr char16_t kCancelText[] = u"取消";
inline constexpr char16_t kOkText[] = u"OK";
inline constexpr char16_t kCloseMark[] = u"×";

// Indices into fonts().
enum Font : int32_t { kTitleFont = 0, kButtonFont = 1, kComboFont = 2, kHintFont = 3 };
const std::vector<PopupFontStyle>& fonts();

struct Layout {
    PopupRect card, title, closeMark, field, captureButton, hint, cancelButton, okButton;
};
Layout layout(int32_t clientWidth, int32_t clientHeight);

// The button under a client point: close mark, capture-mouse, cancel, OK, in that order; 0 when none.
int32_t hit_test(int32_t clientWidth, int32_t clientHeight, int32_t x, int32_t y);

// The popup's top-left corner in screen pixels: centred over the owner's window rectangle.
struct Position {
    int32_t x = 0;
    int32_t y = 0;
};
Position window_position(const PopupRect& ownerWindow);

// The text in the combination field: the combination, or "等待键鼠" while armed with nothing.
std::u16string field_text(const KeyBindCaptureState& state, const KeyNameSource& names);

PopupDrawList paint(const KeyBindCaptureState& state, int32_t clientWidth, int32_t clientHeight,
                    const KeyNameSource& names);

}  // namespace key_bind_popup
