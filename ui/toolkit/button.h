#pragma once
// A rounded button with a text, a hover colour and a command.
#include <functional>
#include <memory>
#include <string>

#include "ui/toolkit/canvas_widget.h"

namespace brisvane::tk {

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
    // The widest the button grows for its text (0: as wide as the text needs); a text that
    // needs more shows its start and "…". text() stays the whole text.
    int max_width = 0;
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
    // Classes derived from the button (the theme toggle) restyle it through its options.
    ButtonOptions& mutable_options() { return options_; }

private:
    ButtonOptions options_;
    Shape shape_;
    std::string font_;
    int text_item_ = 0;
    int aw_ = 0, ah_ = 0;
    // What is drawn of the text at the width `shown_for_` (with max_width).
    std::string shown_;
    int shown_for_ = -1;
    bool hovered_ = false, pressed_ = false;
};

}  // namespace brisvane::tk
