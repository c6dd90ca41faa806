#pragma once
// Windows and containers: the root window, top-level windows, frames, scrollable frames and the
// 1-pixel separator.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "ui/toolkit/shape.h"
#include "ui/toolkit/widget.h"

namespace brisvane::tk {

// What the root window and the top-level windows share: the window manager's side of a window.
// Setters do nothing once the window is gone; getters then give "" or false. A setter given the
// value it set last sends nothing, except those whose value the user can change (geometry and the
// withdrawn / iconic / normal state), which are always sent.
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
    // "normal", "iconic" or "withdrawn" (the window manager's word for it).
    void set_state(const std::string& state);
    std::string state() const;
    // Raises the window above its siblings (Tk's raise).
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
    // What the setters sent last (unset: Tk's defaults, whatever they are).
    std::optional<std::string> title_;
    std::optional<std::pair<int, int>> minsize_;
    std::optional<std::pair<bool, bool>> resizable_;
    std::optional<bool> topmost_, overrideredirect_;
};

// Tk's main window ".", one per App. The program's application window derives from it:
//
//   class MainWindow : public tk::Root {
//   public:
//       static std::shared_ptr<MainWindow> create(tk::App& app, Settings s) {
//           return tk::Root::create<MainWindow>(app, std::move(s));
//       }
//   protected:
//       friend struct tk::Maker<MainWindow>;
//       MainWindow(tk::App& app, Settings s) : tk::Root(app, palette_bg), settings_(std::move(s)) {}
//       void build() {
//           tk::Root::build();  // the window is registered: shared_from_this() works from here on
//           ... widgets, handlers, timers ...
//       }
//   };
//
// The App holds the window while its Tk window exists and destroys it at its own end.
class Root : public Window {
public:
    static std::shared_ptr<Root> create(App& app, Color fg_color = {});
    // A window of a class derived from Root: W(app, args...), then W's build().
    template <typename W, typename... A>
    static std::shared_ptr<W> create(App& app, A&&... args) {
        static_assert(std::is_base_of_v<Root, W>, "create<W>: W must derive from tk::Root");
        return Maker<W>::make(app, std::forward<A>(args)...);
    }

protected:
    friend struct Maker<Root>;
    Root(App& app, Color fg_color = {});
    // Registers "." with the App and colours it; throws std::logic_error when the App has a root
    // window already.
    void build();
};

struct ToplevelOptions {
    Color fg_color{};  // default: the layer's window colour
};

// A top-level window owned by `master` (its Tk window is a child of the master's): it ends with
// its master, by destroy() or by the user's close (unless on_close_request() is set). Secondary
// windows of the program derive from it as MainWindow does from Root above, with
// tk::Toplevel::create<W>(master, args...), W's constructor taking (tk::Widget& master, ...).
class Toplevel : public Window {
public:
    static std::shared_ptr<Toplevel> create(Widget& master, ToplevelOptions options = {});
    template <typename W, typename... A>
    static std::shared_ptr<W> create(Widget& master, A&&... args) {
        static_assert(std::is_base_of_v<Toplevel, W>, "create<W>: W must derive from tk::Toplevel");
        return Maker<W>::make(master, std::forward<A>(args)...);
    }

protected:
    friend struct Maker<Toplevel>;
    Toplevel(Widget& master, ToplevelOptions options = {});
    // Makes the Tk window and registers it with the App.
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
