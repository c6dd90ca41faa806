#pragma once
#include <memory>
#include <string>
#include <utility>

#include "ui/toolkit/scroll_thumb.h"
#include "ui/toolkit/shape.h"
#include "ui/toolkit/widget.h"

namespace brisvane::tk {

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
    // Scrolls the least that shows `child` (made inside this frame) whole; one longer than the
    // view shows its start. Lays out what is pending first: a child packed just now counts.
    void see(const Widget& child);
    // The visible part as fractions (first, last) of the scrolled content.
    std::pair<double, double> view() const;
    void set_fg_color(const Color& color);
    Color body_color() const override;
    void refresh_colors() override;
    bool vertical() const { return options_.orientation != "horizontal"; }

    // Internal: the wheel turned over one of this frame's descendants.
    void on_wheel(int steps);

protected:
    friend struct Maker<ScrollableFrame>;
    ScrollableFrame(Widget& parent, ScrollableFrameOptions options);
    void build();
    // Sets the canvas's scroll region: by default the extent of what it holds.
    virtual void update_region();
    // The canvas has a new size (pixels): by default the content follows its width (height).
    virtual void canvas_resized(int width, int height);
    // The view has moved (scrolled from code, by the wheel or the bar, or by the canvas itself).
    virtual void view_moved() {}
    void draw_scrollbar(double first, double last);
    void on_bar_press(const Event& e);
    void on_bar_drag(const Event& e);
    const ScrollableFrameOptions& options() const { return options_; }
    // Deletes the canvas item that shows the scrolled frame (a class that puts its own items on
    // the canvas instead).
    void remove_frame_item();

private:
    ScrollableFrameOptions options_;
    std::string bg_canvas_, canvas_, inner_, bar_;
    int window_item_ = 0;
    bool bar_shown_ = false;
    Shape bg_shape_;
    ScrollThumb thumb_;
};

}  // namespace brisvane::tk
