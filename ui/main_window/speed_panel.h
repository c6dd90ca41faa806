#pragma once
// The speed card of the main window: the autostart box, the speed limit's slider (0 to 20 MB/s)
// and entry with its unit and tool tip, and the advanced-settings button.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/dialogs/text_lookup.h"
#include "ui/dialogs/tooltip.h"
#include "ui/toolkit/toolkit.h"

namespace brisvane {

class SpeedPanel {
public:
    struct Commands {
        std::function<void()> on_autostart_toggled;
        std::function<void()> open_advanced_settings;
    };

    // Builds the card at the bottom of what `window` holds so far; the box shows `autostart`
    // (ticked from the program: no command runs).
    SpeedPanel(tk::Widget& window, TextLookup tr, bool autostart, Commands commands);

    // The engine's commands: the slider's, and the entry's on Return and focus-out.
    void bind_speed(std::function<void(double)> on_slider, std::function<void()> on_entry);

    bool autostart_ticked() const;
    double slider_value() const;
    // Moves the slider from the program: runs no command.
    void set_slider_value(double value);
    // The entry's text ("" while it shows its placeholder), and its whole text replaced.
    std::string entry_text() const;
    void set_entry_text(const std::string& text);

    // The texts in the current language (the entry's placeholder, not its contents).
    void relabel();

    // For tests: the widgets.
    struct Widgets {
        std::shared_ptr<tk::CheckBox> chk_autostart;
        std::shared_ptr<tk::Label> lbl_limit_title, lbl_unit;
        std::shared_ptr<tk::Slider> speed_slider;
        std::shared_ptr<tk::Entry> entry_limit_val;
        std::optional<CTkToolTip> tooltip_limit;
        std::shared_ptr<tk::Button> btn_adv;
    };
    const Widgets& test_widgets() const { return w_; }

private:
    TextLookup tr_;
    Widgets w_;
};

}  // namespace brisvane
