#pragma once
// A hint in a small borderless window, shown while the pointer is over one widget.
#include <memory>
#include <string>

#include "ui/toolkit/toolkit.h"

namespace brisvane {

class CTkToolTip {
public:
    // Keeps the widget and the text and binds the widget's pointer enter and leave events (on top
    // of the widget's own handlers). The bindings live as long as the widget.
    CTkToolTip(std::shared_ptr<tk::Widget> widget, std::string text);

    // Opens the hint window 25 px right of and below the widget's top-left corner, unless one is
    // open or the text is empty. `event` is not used.
    void show_tooltip(const tk::Event* event = nullptr);
    // Closes the hint window when one is open.
    void hide_tooltip(const tk::Event* event = nullptr);
    // The next hint shows `new_text`; an open one keeps its text.
    void update_text(std::string new_text);

    std::shared_ptr<tk::Widget> widget() const { return state_->widget.lock(); }
    const std::string& text() const { return state_->text; }
    // The open hint window, or nullptr.
    std::shared_ptr<tk::Toplevel> tooltip_window() const { return state_->tooltip_window; }

private:
    struct State {
        std::weak_ptr<tk::Widget> widget;
        std::string text;
        std::shared_ptr<tk::Toplevel> tooltip_window;
        void show();
        void hide();
    };
    std::shared_ptr<State> state_;
};

}  // namespace brisvane
