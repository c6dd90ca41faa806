#pragma once
// The layer's default colours and sizes, used for every option the program leaves unset.
#include "ui/toolkit/color.h"

namespace brisvane::tk::theme {

// Each function returns a new Color built from two colour strings; how Color chooses between them
// is not set here. Several pairs repeat: button_fg, check_fg, slider_button, menu_fg and
// progress_bar hold the same two values; button_hover, slider_button_hover and menu_button the
// same; frame_border and entry_border the same; button_border and check_border the same; slider_fg
// and progress_fg the same. Each is its own function, so changing one leaves the others as they
// are.
inline Color window_bg() {
    return {"#EBEBEB", "#242424"};
}
inline Color frame_fg() {
    return {"#DBDBDB", "#2B2B2B"};
}
inline Color frame_top_fg() {
    return {"#CFCFCF", "#333333"};
}
inline Color frame_border() {
    return {"#979DA2", "#565B5E"};
}
inline Color text() {
    return {"#1A1A1A", "#DCE4EE"};
}
inline Color text_disabled() {
    return {"#BDBDBD", "#999999"};
}
inline Color button_fg() {
    return {"#3B8ED0", "#1F6AA5"};
}
inline Color button_hover() {
    return {"#36719F", "#144870"};
}
inline Color button_text() {
    return {"#FFFFFF", "#DCE4EE"};
}
inline Color button_border() {
    return {"#3E454A", "#949A9F"};
}
inline Color entry_fg() {
    return {"#F9F9FA", "#343638"};
}
inline Color entry_border() {
    return {"#979DA2", "#565B5E"};
}
inline Color placeholder() {
    return {"#858585", "#9E9E9E"};
}
inline Color check_fg() {
    return {"#3B8ED0", "#1F6AA5"};
}
inline Color check_border() {
    return {"#3E454A", "#949A9F"};
}
inline Color check_hover() {
    return {"#325882", "#14375E"};
}
inline Color checkmark() {
    return {"#FFFFFF", "#E5E5E5"};
}
inline Color slider_fg() {
    return {"#939BA2", "#4A4D50"};
}
inline Color slider_progress() {
    return {"#666666", "#AAB0B5"};
}
inline Color slider_button() {
    return {"#3B8ED0", "#1F6AA5"};
}
inline Color slider_button_hover() {
    return {"#36719F", "#144870"};
}
inline Color menu_fg() {
    return {"#3B8ED0", "#1F6AA5"};
}
inline Color menu_button() {
    return {"#36719F", "#144870"};
}
inline Color menu_button_hover() {
    return {"#27577D", "#203A4F"};
}
inline Color dropdown_fg() {
    return {"#E5E5E5", "#333333"};
}
inline Color dropdown_hover() {
    return {"#BFBFBF", "#474747"};
}
inline Color progress_fg() {
    return {"#939BA2", "#4A4D50"};
}
inline Color progress_bar() {
    return {"#3B8ED0", "#1F6AA5"};
}
inline Color textbox_fg() {
    return {"#FFFFFF", "#1D1E1E"};
}
inline Color scrollbar_button() {
    return {"#8C8C8C", "#696969"};
}
inline Color scrollbar_hover() {
    return {"#666666", "#878787"};
}
inline Color separator() {
    return {"#CCCCCC", "#444444"};
}
inline Color select_bg() {
    return {"#B3D7FF", "#1F538D"};
}

// TextBox uses this radius when its option is negative.
constexpr int corner_radius = 6;

}  // namespace brisvane::tk::theme
