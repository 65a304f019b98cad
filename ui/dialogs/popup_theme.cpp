#include "ui/dialogs/popup_theme.h"

const PopupTheme& popup_theme() {
    static constexpr PopupTheme kTheme{
        {14, 17, 24},     // background
        {21, 28, 38},     // card
        {31, 42, 58},     // field
        {78, 104, 133},   // border
        {76, 178, 255},   // accent
        {70, 206, 126},   // confirm
        {235, 245, 255},  // text
        {149, 171, 194},  // mutedText
        {248, 113, 113},  // alert
    };
    return kTheme;
}
