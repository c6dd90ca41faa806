#pragma once
// A check box with a text beside it.
#include <functional>
#include <memory>
#include <string>

#include "ui/toolkit/canvas_widget.h"

namespace brisvane::tk {

struct CheckBoxOptions {
    std::string text{};
    int width = 100, height = 24;
    int checkbox_width = 24, checkbox_height = 24;
    int corner_radius = -1;  // default 6
    int border_width = -1;   // default 3
    Color fg_color{}, hover_color{}, border_color{}, checkmark_color{}, text_color{};
    Font font{};
    std::string state = "normal";
    std::function<void()> command{};
};

class CheckBox : public CanvasWidget {
public:
    static std::shared_ptr<CheckBox> create(Widget& parent, CheckBoxOptions options = {});
    // 1 while ticked, 0 otherwise.
    int get() const { return checked_ ? 1 : 0; }
    // Tick / clear from the program; runs no command.
    void select();
    void deselect();
    // The user's click: flips and runs the command.
    void toggle();
    void set_text(const std::string& text);
    void refresh_colors() override;

private:
    friend struct Maker<CheckBox>;
    CheckBox(Widget& parent, CheckBoxOptions options);
    void build();
    void layout();
    void paint();
    void drop_callbacks() override { options_.command = nullptr; }
    CheckBoxOptions options_;
    std::string font_;
    int box_item_ = 0, text_item_ = 0;
    bool checked_ = false, hovered_ = false, pressed_ = false;
};

}  // namespace brisvane::tk
