#pragma once
// The canvas-drawn controls of the layer: label, button, entry, slider, option menu, check box,
// text box and progress bar. Sizes are logical units; colours take a single colour, a
// (light, dark) pair or "transparent"; unset options take the layer's defaults. A setter given
// the value the widget shows already sends nothing to Tk.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/toolkit/shape.h"
#include "ui/toolkit/widget.h"

namespace brisvane::tk {

// A canvas-based widget: its outer window is a canvas drawn by the widget.
class CanvasWidget : public Widget {
public:
    Color body_color() const override;

protected:
    using Widget::Widget;
    void make_canvas(int width, int height);
    void set_canvas_size(int width, int height);  // pixels
    std::string canvas_bg() const;
    int cw_ = 0, ch_ = 0;  // current canvas size in pixels
};

struct LabelOptions {
    std::string text{};
    int width = 0, height = 28;
    int corner_radius = 0;
    Color fg_color{};  // default "transparent"
    Color text_color{};
    Font font{};
    std::string anchor = "center";  // n, ne, e, se, s, sw, w, nw, center
    int padx = 0, pady = 0;         // inner spacing around the text
    std::string cursor{};
    std::string justify = "left";
    int wraplength = 0;
};

class Label : public CanvasWidget {
public:
    static std::shared_ptr<Label> create(Widget& parent, LabelOptions options = {});
    void set_text(const std::string& text);
    const std::string& text() const { return options_.text; }
    void set_text_color(const Color& color);
    void set_fg_color(const Color& color);
    void set_font(const Font& font);
    const LabelOptions& options() const { return options_; }
    void refresh_colors() override;

private:
    friend struct Maker<Label>;
    Label(Widget& parent, LabelOptions options);
    void build();
    void layout();
    void draw(int w, int h) override;
    LabelOptions options_;
    Shape shape_;
    std::string font_;
    int text_item_ = 0;
};

struct ButtonOptions {
    std::string text{};
    int width = 140, height = 28;
    int corner_radius = -1;  // default 6
    int border_width = 0;
    Color fg_color{}, hover_color{}, border_color{}, text_color{}, text_color_disabled{};
    Font font{};
    std::string anchor = "center";
    bool hover = true;
    std::string state = "normal";  // or "disabled"
    std::string cursor{};
    std::function<void()> command{};
};

class Button : public CanvasWidget {
public:
    static std::shared_ptr<Button> create(Widget& parent, ButtonOptions options = {});
    void set_text(const std::string& text);
    const std::string& text() const { return options_.text; }
    void set_fg_color(const Color& color);
    void set_hover_color(const Color& color);
    void set_text_color(const Color& color);
    void set_border_color(const Color& color);
    void set_font(const Font& font);
    void set_state(const std::string& state);
    void set_command(std::function<void()> command);
    const ButtonOptions& options() const { return options_; }
    bool hovered() const { return hovered_; }
    // The colour now drawn as the button's face ("" when transparent).
    std::string face_color() const;
    // Runs the command as a click does (nothing while disabled).
    void invoke();
    void refresh_colors() override;

protected:
    friend struct Maker<Button>;
    Button(Widget& parent, ButtonOptions options);
    void build();
    void layout();
    void paint();
    void draw(int w, int h) override;
    void on_enter(const Event&);
    void on_leave(const Event&);
    void on_press(const Event&);
    void on_release(const Event&);
    void drop_callbacks() override { options_.command = nullptr; }
    void set_color_option(Color& option, const Color& color, const Color& fallback);
    ButtonOptions options_;
    Shape shape_;
    std::string font_;
    int text_item_ = 0;
    int aw_ = 0, ah_ = 0;
    bool hovered_ = false, pressed_ = false;
};

struct EntryOptions {
    int width = 140, height = 28;
    int corner_radius = -1;  // default 6
    int border_width = -1;   // default 2
    Color fg_color{}, border_color{}, text_color{}, placeholder_text_color{};
    Font font{};
    std::string placeholder_text{};
    std::string show{};  // e.g. "*" to mask the characters
    std::string state = "normal";
    std::string justify = "left";
};

class Entry : public CanvasWidget {
public:
    static std::shared_ptr<Entry> create(Widget& parent, EntryOptions options = {});
    // The text; "" while the placeholder is shown. Standard UTF-8.
    std::string get() const;
    void insert(int index, const std::string& text);  // index in characters; -1 = end
    void delete_text(int first, int last = -1);       // last -1 = end
    void clear() { delete_text(0, -1); }
    void set_placeholder_text(const std::string& text);
    bool placeholder_shown() const { return placeholder_shown_; }
    void set_state(const std::string& state);
    void set_show(const std::string& show);
    const std::string& event_target() const override { return entry_; }
    const std::string& entry_path() const { return entry_; }
    void refresh_colors() override;

private:
    friend struct Maker<Entry>;
    Entry(Widget& parent, EntryOptions options);
    void build();
    void draw(int w, int h) override;
    void show_placeholder();
    void hide_placeholder();
    EntryOptions options_;
    Shape shape_;
    std::string entry_, font_;
    int window_item_ = 0;
    bool placeholder_shown_ = false;
};

struct SliderOptions {
    int width = 200, height = 16;
    double from = 0, to = 1;
    int number_of_steps = 0;  // 0: continuous
    Color fg_color{}, progress_color{}, button_color{}, button_hover_color{};
    std::string state = "normal";
    std::function<void(double)> command{};
};

// With steps, every value (set or dragged) is a step's value; on steps that are decimals (0..20
// in 200 steps: 0.1) it is the double of the step's decimal, so get() after set(7.3) is 7.3.
class Slider : public CanvasWidget {
public:
    static std::shared_ptr<Slider> create(Widget& parent, SliderOptions options = {});
    double get() const { return value_; }
    // Sets the value from the program; runs no command.
    void set(double value);
    void set_command(std::function<void(double)> command);
    void refresh_colors() override;

private:
    friend struct Maker<Slider>;
    Slider(Widget& parent, SliderOptions options);
    void build();
    void paint();
    void draw(int w, int h) override;
    void on_pointer(const Event& e);
    void on_enter(const Event&);
    void on_leave(const Event&);
    void find_decimal_grid();
    // The value clamped to the range and, with steps, moved to the nearest step.
    double snap(double value) const;
    void drop_callbacks() override { options_.command = nullptr; }
    SliderOptions options_;
    // Steps on a decimal grid: step k is (grid_from_ + k * grid_step_) / grid_scale_, all three
    // whole numbers (grid_scale_ a power of ten); 0 when the steps are no decimals.
    double grid_scale_ = 0, grid_from_ = 0, grid_step_ = 0;
    Shape track_, progress_;
    int knob_item_ = 0;
    int aw_ = 0, ah_ = 0;
    double value_ = 0.5;
    bool hovered_ = false;
};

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

struct ProgressBarOptions {
    int width = 200, height = 8;
    int corner_radius = -1;  // default: half the height
    int border_width = 0;
    Color fg_color{}, progress_color{}, border_color{};
};

class ProgressBar : public CanvasWidget {
public:
    static std::shared_ptr<ProgressBar> create(Widget& parent, ProgressBarOptions options = {});
    void set(double value);  // 0..1
    double get() const { return value_; }
    void set_progress_color(const Color& color);
    void refresh_colors() override;

private:
    friend struct Maker<ProgressBar>;
    ProgressBar(Widget& parent, ProgressBarOptions options);
    void build();
    void paint();
    void draw(int w, int h) override;
    ProgressBarOptions options_;
    int aw_ = 0, ah_ = 0;
    Shape track_, bar_;
    double value_ = 0;
};

}  // namespace brisvane::tk
