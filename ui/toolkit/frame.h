#pragma once
// A frame: a rounded panel that holds other widgets.
#include <memory>

#include "ui/toolkit/shape.h"
#include "ui/toolkit/widget.h"

namespace brisvane::tk {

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

private:
    FrameOptions options_;
    std::string canvas_;  // the canvas the background is drawn on (the frame itself)
    Shape shape_;
    int aw_ = 0, ah_ = 0;
};

}  // namespace brisvane::tk
