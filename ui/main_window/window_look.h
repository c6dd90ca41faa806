#pragma once
// What the panels of the main window share of their look: the colours of its buttons and the
// transparent row that lines widgets up.
#include <memory>

#include "ui/toolkit/toolkit.h"

namespace brisvane {

inline const tk::Color kGreyButton{"#D5D8DC", "#34495E"};
inline const tk::Color kGreyButtonHover{"#ABB2B9", "#2C3E50"};
inline const tk::Color kRedButton = "#C0392B";
inline const tk::Color kRedButtonHover = "#A93226";
inline const tk::Color kCyanButton = "#0088AA";
inline const tk::Color kCyanButtonHover = "#006688";

// A frame without a colour of its own, in `parent` (not packed).
inline std::shared_ptr<tk::Frame> row_frame(tk::Widget& parent) {
    tk::FrameOptions o;
    o.fg_color = tk::Color::transparent();
    return tk::Frame::create(parent, o);
}

}  // namespace brisvane
