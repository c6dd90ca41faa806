#pragma once
// A multi-line text box.
#include <memory>
#include <string>

#include "ui/toolkit/canvas_widget.h"

namespace brisvane::tk {

struct TextBoxOptions {
    int width = 200, height = 200;
    int corner_radius = -1;  // default 6
    int border_width = 0;
    int border_spacing = 3;
    Color fg_color{}, border_color{}, text_color{}, scrollbar_button_color{};
    Font font{};
    std::string wrap = "char";
    std::string state = "normal";
};

// Tk's text widget inside a rounded frame; indices are Tk's ("1.0", "end-1c", ...).
class TextBox : public CanvasWidget {
public:
    static std::shared_ptr<TextBox> create(Widget& parent, TextBoxOptions options = {});
    void insert(const std::string& index, const std::string& text);
    void delete_text(const std::string& first, const std::string& last = "");
    std::string get(const std::string& first, const std::string& last = "") const;  // standard UTF-8
    std::string index(const std::string& index) const;                              // "line.char"
    void see(const std::string& index);
    void set_state(const std::string& state);  // "normal" or "disabled"
    std::string state() const;
    void set_height(int height);
    void set_width(int width);
    int configured_height() const { return options_.height; }
    const std::string& text_path() const { return text_; }
    const std::string& event_target() const override { return text_; }
    void refresh_colors() override;

private:
    friend struct Maker<TextBox>;
    TextBox(Widget& parent, TextBoxOptions options);
    void build();
    void draw(int w, int h) override;
    TextBoxOptions options_;
    Shape shape_;
    std::string text_, font_;
    int window_item_ = 0;
};

}  // namespace brisvane::tk
