#pragma once
// The colours every custom-drawn popup shares: the key-binding capture, the option dialogs and
// the mapping toolbar.
#include <cstdint>

struct PopupColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    bool operator==(const PopupColor&) const = default;
};

struct PopupTheme {
    PopupColor background;  // window background of the option dialogs; text on accent-filled controls
    PopupColor card;        // the rounded card that holds a popup's content
    PopupColor field;       // fill of fields and idle buttons
    PopupColor border;      // outlines of cards, fields and idle controls
    PopupColor accent;      // fill of active controls and the confirm button, outline of a filled field
    PopupColor confirm;     // outline of accent-filled controls
    PopupColor text;        // titles and main text
    PopupColor mutedText;   // hints and the close mark
    PopupColor alert;       // fill of the idle capture-mouse button
};

const PopupTheme& popup_theme();

inline constexpr PopupColor kPopupBlack{0, 0, 0};
inline constexpr PopupColor kPopupWhite{255, 255, 255};
