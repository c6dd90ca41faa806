#pragma once
// A round button that shows a sun while the dark theme is on and a moon while the light one is;
// a click flips it and reports the new theme.
#include <functional>
#include <memory>
#include <string>

#include "ui/toolkit/toolkit.h"

namespace brisvane {

class HorizontalThemeToggle : public tk::Button {
public:
    using Command = std::function<void(const std::string& new_theme)>;

    // `options` are further button options; width, height, corner radius, font and command are
    // fixed by the toggle (34 x 34, radius 17, "Segoe UI Emoji" 15, its own click handler).
    static std::shared_ptr<HorizontalThemeToggle> create(tk::Widget& master, const std::string& current_theme = "Dark",
                                                         Command command = nullptr, tk::ButtonOptions options = {});

    // The button's command: flips the state, repaints, then reports "Dark" or "Light".
    void _on_click();
    // Paints the button from is_dark.
    void update_visuals();

    bool is_dark() const { return is_dark_; }
    const Command& command() const { return command_; }

private:
    friend struct tk::Maker<HorizontalThemeToggle>;
    HorizontalThemeToggle(tk::Widget& master, const std::string& current_theme, Command command,
                          tk::ButtonOptions options);
    void build();

    Command command_;
    bool is_dark_ = true;
};

}  // namespace brisvane
