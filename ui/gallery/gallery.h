#pragma once
// Builds the gallery page into a root window: every widget of the toolkit, and the tool tip and theme
// toggle of the dialogs, in each of its states.
#include <memory>

#include "ui/toolkit/toolkit.h"

namespace brisvane::gallery {

struct Page {
    std::shared_ptr<tk::Button> hovered_button;  // shown in its hover colour
    std::shared_ptr<tk::Entry> tooltip_entry;    // has a tool tip
    std::shared_ptr<tk::ScrollableFrame> history;
    std::shared_ptr<tk::OptionMenu> menu;  // can show its drop-down
};

Page build(tk::Root& root);

}  // namespace brisvane::gallery
