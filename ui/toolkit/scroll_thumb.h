#pragma once
// The thumb of the layer's thin scroll bars (scrollable frames, text boxes): a rounded bar drawn
// on a canvas of its own, along the part of the content that is in view. The widget that owns the
// bar makes the canvas, binds its events and passes them here.
#include <optional>
#include <string>

#include "ui/toolkit/color.h"
#include "ui/toolkit/shape.h"

namespace brisvane::tk {

class App;

class ScrollThumb {
public:
    // The bar's thickness, in logical units.
    static constexpr int thickness = 6;

    // The part in view, as the scrolled widget reports it: fractions (first, last) of the content.
    void set_view(double first, double last) { first_ = first, last_ = last; }
    double first() const { return first_; }
    double last() const { return last_; }
    // True while part of the content is out of view: only then is there a thumb.
    bool needed() const { return first_ > 0.0 || last_ < 1.0; }
    void set_hover(bool on) { hover_ = on; }

    // Draws the thumb on `canvas` at the canvas's present size (hides it when it is not needed),
    // in `color` (`hover_color` under the pointer), over `backdrop`.
    void draw(App& app, const std::string& canvas, bool vertical, const Color& color, const Color& hover_color,
              const std::string& backdrop);
    // A press at `pos`, a fraction of the bar's length: where the view should start when the
    // press was beside the thumb (its middle comes under the pointer); nothing on the thumb
    // itself, which the pointer then drags.
    std::optional<double> press(double pos);
    // A drag to `pos`: where the view should start.
    double drag(double pos) const { return pos - drag_offset_; }

private:
    double first_ = 0, last_ = 1, drag_offset_ = 0;
    bool hover_ = false;
    Shape shape_;
};

}  // namespace brisvane::tk
