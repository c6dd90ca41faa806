#pragma once
// A multi-line text box.
#include <memory>
#include <string>

#include "ui/toolkit/canvas_widget.h"
#include "ui/toolkit/scroll_thumb.h"

namespace brisvane::tk {

struct TextBoxOptions {
    int width = 200, height = 200;
    int corner_radius = -1;  // default 6
    int border_width = 0;
    int border_spacing = 3;
    Color fg_color{}, border_color{}, text_color{};
    Color scrollbar_button_color{}, scrollbar_button_hover_color{};  // default: the layer's
    Font font{};
    std::string wrap = "char";  // "char", "word" (lines break after a blank only) or "none"
    std::string state = "normal";
};

// Tk's text widget inside a rounded frame, with the layer's thin scroll bar at its right while
// the text does not fit (the mouse wheel scrolls the text too); indices are Tk's ("1.0",
// "end-1c", ...).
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
    void draw_scrollbar();
    void on_bar_press(const Event& e);
    void on_bar_drag(const Event& e);
    void scroll_to(double fraction);
    TextBoxOptions options_;
    Shape shape_;
    ScrollThumb thumb_;
    std::string text_, bar_, font_;
};

}  // namespace brisvane::tk
