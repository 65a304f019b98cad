#pragma once
// Clicks on an option dialog's form by control, as the window would deliver them.
#include <string>

#include "ui/dialogs/option_dialog_form.h"

struct FormClient {
    int32_t width;
    int32_t height;
};

// A press and release at the centre of a control.
inline DialogOutcome click_control(OptionDialogForm& form, FormClient c, int32_t id) {
    const PopupRect r = control_rect(form.controls(c.width, c.height), id);
    const int32_t x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    form.press(x, y, c.width, c.height);
    return form.release(x, y, c.width, c.height);
}

inline bool shows(const OptionDialogForm& form, FormClient c, const std::u16string& text) {
    return form.paint(c.width, c.height).find_text(text) != nullptr;
}

// Whether the option button labelled text is drawn selected (filled with the accent colour).
inline bool drawn_selected(const OptionDialogForm& form, FormClient c, const std::u16string& text) {
    const PopupDrawList d = form.paint(c.width, c.height);
    const PopupDrawItem* label = d.find_text(text);
    if (!label) return false;
    for (const PopupDrawItem& i : d.items()) {
        if (i.kind == PopupDrawItem::Kind::FillRoundRect && i.rect == label->rect)
            return i.color == popup_theme().accent;
    }
    return false;
}
