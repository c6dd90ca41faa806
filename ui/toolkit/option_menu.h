#pragma once
// A button that shows the chosen value and opens a drop-down list of values.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/toolkit/canvas_widget.h"

namespace brisvane::tk {

struct OptionMenuOptions {
    std::vector<std::string> values{};
    int width = 140, height = 28;
    int corner_radius = -1;
    Color fg_color{}, button_color{}, button_hover_color{}, text_color{};
    Color dropdown_fg_color{}, dropdown_hover_color{}, dropdown_text_color{};
    Font font{}, dropdown_font{};
    std::string anchor = "w";
    std::string state = "normal";
    std::function<void(const std::string&)> command{};
};

class OptionMenu : public CanvasWidget {
public:
    static std::shared_ptr<OptionMenu> create(Widget& parent, OptionMenuOptions options = {});
    const std::string& get() const { return value_; }
    // Shows `value` from the program; runs no command.
    void set(const std::string& value);
    void set_values(std::vector<std::string> values);
    const std::vector<std::string>& values() const { return options_.values; }
    // The user's choice of entry `index`, as the drop-down does: shows it and runs the command.
    void choose(int index);
    // Opens the drop-down under the widget.
    void open_dropdown();
    // Widens the menu so that each of its values fits before the arrow (never narrower than its
    // width option). A value that does not fit is shown cut, ending in "…".
    void fit_values();
    const std::string& menu_path() const { return menu_; }
    void refresh_colors() override;

private:
    friend struct Maker<OptionMenu>;
    OptionMenu(Widget& parent, OptionMenuOptions options);
    void build();
    void rebuild_menu();
    void paint();
    void draw(int w, int h) override;
    void drop_callbacks() override { options_.command = nullptr; }
    OptionMenuOptions options_;
    Shape face_, button_;
    std::string font_, menu_;
    std::string value_;
    int text_item_ = 0, arrow_item_ = 0, square_item_ = 0;
    bool hovered_ = false;
    int choose_handler_ = -1;
};

}  // namespace brisvane::tk
