#pragma once
// Windows and containers: the root window, top-level windows, frames, scrollable frames and the
// 1-pixel separator.
#include <functional>
#include <memory>
#include <string>

#include "ui/toolkit/shape.h"
#include "ui/toolkit/widget.h"

namespace brisvane::tk {

class Window : public Widget {
public:
    void set_title(const std::string& title);
    std::string title() const;
    void set_geometry(const std::string& geometry);  // "880x650", "+10+20", "880x650+10+20"
    std::string geometry() const;
    void set_minsize(int width, int height);  // logical units
    void set_resizable(bool width, bool height);
    void set_topmost(bool on);
    bool topmost() const;
    void set_overrideredirect(bool on);
    void withdraw();
    void deiconify();
    void iconify();
    std::string state() const;  // "normal", "withdrawn", "iconic", ...
    void lift();
    // Runs `fn` on the window manager's close request instead of destroying the window.
    void on_close_request(std::function<void()> fn);
    // Loads a Windows icon file (.ico) as the window's icon; throws std::runtime_error on failure.
    void set_icon_file(const std::string& path);

    void set_fg_color(const Color& color);
    const Color& fg_color() const { return fg_color_; }
    Color body_color() const override { return fg_color_; }
    void refresh_colors() override;

protected:
    using Widget::Widget;
    Color fg_color_;
    int close_handler_ = -1;
    std::vector<std::string> icon_photos_;
};

// Tk's main window ".". Made once per App.
class Root : public Window {
public:
    static std::shared_ptr<Root> create(App& app, Color fg_color = {});

private:
    friend struct Maker<Root>;
    Root(App& app, Color fg_color);
    void build();
};

struct ToplevelOptions {
    Color fg_color{};  // default: the layer's window colour
};

class Toplevel : public Window {
public:
    static std::shared_ptr<Toplevel> create(Widget& master, ToplevelOptions options = {});

private:
    friend struct Maker<Toplevel>;
    Toplevel(Widget& master, ToplevelOptions options);
    void build();
};

struct FrameOptions {
    int width = 200, height = 200;  // logical units; the packer may change them
    int corner_radius = -1;         // default 6
    int border_width = 0;
    Color fg_color{};  // default: the layer's frame colour; "transparent" allowed
    Color border_color{};
};

class Frame : public Widget {
public:
    static std::shared_ptr<Frame> create(Widget& parent, FrameOptions options = {});

    void set_fg_color(const Color& color);
    void set_border_color(const Color& color);
    void set_border_width(int width);
    void set_corner_radius(int radius);
    void set_width(int width);
    void set_height(int height);
    int configured_height() const { return options_.height; }
    int configured_width() const { return options_.width; }
    const FrameOptions& options() const { return options_; }
    Color body_color() const override;
    void refresh_colors() override;

protected:
    friend struct Maker<Frame>;
    Frame(Widget& parent, FrameOptions options);
    void build();
    void redraw();
    void draw(int w, int h) override;
    FrameOptions options_;
    std::string canvas_;  // the canvas the background is drawn on (the frame itself)
    Shape shape_;
    int aw_ = 0, ah_ = 0;
};

struct ScrollableFrameOptions {
    std::string orientation = "vertical";  // or "horizontal"
    int width = 200, height = 200;
    int corner_radius = -1;
    int border_width = 0;
    Color fg_color{};  // default: the layer's frame colour
    Color border_color{};
    Color scrollbar_button_color{};
    Color scrollbar_button_hover_color{};
};

// A frame whose contents scroll (by the mouse wheel, the scroll bar, or by units from code).
// Children made with this frame as parent go into the scrolled area.
class ScrollableFrame : public Widget {
public:
    static std::shared_ptr<ScrollableFrame> create(Widget& parent, ScrollableFrameOptions options = {});

    const std::string& container() const override { return inner_; }
    const std::string& canvas() const { return canvas_; }
    // Scrolls by `units` (one unit is one logical pixel); positive moves the view right/down.
    void scroll(int units);
    void scroll_to(double fraction);
    // The visible part as fractions (first, last) of the scrolled content.
    std::pair<double, double> view() const;
    void set_fg_color(const Color& color);
    Color body_color() const override;
    void refresh_colors() override;
    bool vertical() const { return options_.orientation != "horizontal"; }

    // Internal: the wheel turned over one of this frame's descendants.
    void on_wheel(int steps);

private:
    friend struct Maker<ScrollableFrame>;
    ScrollableFrame(Widget& parent, ScrollableFrameOptions options);
    void build();
    void update_region();
    void draw_scrollbar(double first, double last);
    void on_bar_press(const Event& e);
    void on_bar_drag(const Event& e);
    ScrollableFrameOptions options_;
    std::string bg_canvas_, canvas_, inner_, bar_;
    int window_item_ = 0;
    double first_ = 0, last_ = 1;
    bool bar_hover_ = false;
    double drag_offset_ = 0;
    bool bar_shown_ = false;
    Shape bg_shape_, thumb_;
};

struct SeparatorOptions {
    std::string orientation = "horizontal";
    Color color{};  // default ("#CCCCCC", "#444444")
    int thickness = 1;
};

class Separator : public Widget {
public:
    static std::shared_ptr<Separator> create(Widget& parent, SeparatorOptions options = {});
    void refresh_colors() override;

private:
    friend struct Maker<Separator>;
    Separator(Widget& parent, SeparatorOptions options);
    void build();
    SeparatorOptions options_;
};

}  // namespace brisvane::tk
