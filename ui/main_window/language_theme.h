#pragma once
// The language menu and the theme toggle at the right end of the main window's profile bar.
// Choosing a language or flipping the theme calls back; the application saves the choice and
// re-texts or recolours the window.
#include <functional>
#include <memory>
#include <string>

#include "ui/dialogs/theme_toggle.h"
#include "ui/toolkit/toolkit.h"

namespace brisvane {

class LanguageThemeControls {
public:
    struct Commands {
        std::function<void(const std::string& choice)> on_language_changed;
        std::function<void(const std::string& new_theme)> on_theme_switch_changed;
    };

    // Packs the toggle (showing `curr_theme`) and the menu (showing the label of `curr_lang`)
    // from the right edge of `profile_bar`; showing them runs no command.
    LanguageThemeControls(tk::Widget& profile_bar, const std::string& curr_theme, const std::string& curr_lang,
                          Commands commands);

    // For tests: the widgets.
    struct Widgets {
        std::shared_ptr<HorizontalThemeToggle> btn_theme_toggle;
        std::shared_ptr<tk::OptionMenu> opt_lang;
    };
    const Widgets& test_widgets() const { return w_; }

private:
    Widgets w_;
};

}  // namespace brisvane
