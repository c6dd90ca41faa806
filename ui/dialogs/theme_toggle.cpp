/*
 * A round icon button that flips between a dark and a light look and reports the new choice. The
 * constructor fixes the size and font and drops any command passed in the options. Its own click
 * handler is installed by build(). Each click flips is_dark_, restyles the button, then calls the
 * command with "Dark" or "Light".
 */
#include "ui/dialogs/theme_toggle.h"

#include <algorithm>
#include <cctype>

#include "base/text.h"

namespace brisvane {

namespace {
// Overrides whatever size, radius and font the caller passed.
tk::ButtonOptions fixed(tk::ButtonOptions o) {
    o.width = 34;
    o.height = 34;
    o.corner_radius = 17;
    o.font = {"Segoe UI Emoji", 15, ""};
    o.command = nullptr;
    return o;
}
}  // namespace

std::shared_ptr<HorizontalThemeToggle> HorizontalThemeToggle::create(tk::Widget& master,
                                                                     const std::string& current_theme, Command command,
                                                                     tk::ButtonOptions options) {
    return tk::Maker<HorizontalThemeToggle>::make(master, current_theme, std::move(command), std::move(options));
}

HorizontalThemeToggle::HorizontalThemeToggle(tk::Widget& master, const std::string& current_theme, Command command,
                                             tk::ButtonOptions options)
    : tk::Button(master, fixed(std::move(options))),
      command_(std::move(command)),
      is_dark_(lower_bytes(current_theme) == "dark") {}

void HorizontalThemeToggle::build() {
    std::weak_ptr<tk::Widget> self = weak_from_this();
    // Holds only a weak pointer, so a click arriving after the button is destroyed does nothing.
    mutable_options().command = [self] {
        if (auto s = std::static_pointer_cast<HorizontalThemeToggle>(self.lock())) s->_on_click();
    };
    tk::Button::build();
    update_visuals();
}

void HorizontalThemeToggle::_on_click() {
    is_dark_ = !is_dark_;
    update_visuals();
    if (command_) {
        // Calls a copy, so the callable stays alive even if the callback replaces command_.
        Command command = command_;
        command(is_dark_ ? "Dark" : "Light");
    }
}

void HorizontalThemeToggle::update_visuals() {
    // Single colours: the look follows is_dark alone, not the appearance mode.
    tk::ButtonOptions& o = mutable_options();
    if (is_dark_) {
        o.text = "\u2600\uFE0F";
        o.fg_color = "#334155";
        o.text_color = "#FACC15";
        o.hover_color = "#475569";
    } else {
        o.text = "\U0001F319";
        o.fg_color = "#1E293B";
        o.text_color = "#00D2FF";
        o.hover_color = "#334155";
    }
    o.border_width = 0;
    layout();
}

}  // namespace brisvane
