/*
 * Turns the thumb's view fractions into a rounded bar on the bar's canvas, and pointer positions
 * on the bar into view starts. `press` stores the pointer's offset from the thumb's start and the
 * header's `drag` subtracts that same offset, so each drag needs a press before it.
 */
#include "ui/toolkit/scroll_thumb.h"

#include <algorithm>

#include "ui/toolkit/app.h"

namespace brisvane::tk {

void ScrollThumb::draw(App& app, const std::string& canvas, bool vertical, const Color& color, const Color& hover_color,
                       const std::string& backdrop) {
    if (!needed()) {
        shape_.hide(app, canvas);
        return;
    }
    const int w = to_int(app.query({"winfo", "width", canvas}));
    const int h = to_int(app.query({"winfo", "height", canvas}));
    const int len = vertical ? h : w;
    const int thick = vertical ? w : h;
    int a = static_cast<int>(first_ * len), b = static_cast<int>(last_ * len);
    // A short thumb is stretched to twice the bar's thickness, capped at the bar's end: with len
    // 100 and thick 6, a view of 0.50 to 0.52 gives a = 50 and b = 62.
    if (b - a < thick * 2) b = std::min(len, a + thick * 2);
    const std::string fill = app.resolve(hover_ ? hover_color : color);
    if (vertical) shape_.draw(app, canvas, 0, a, thick, b - a, thick / 2, 0, fill, "", backdrop);
    else shape_.draw(app, canvas, a, 0, b - a, thick, thick / 2, 0, fill, "", backdrop);
}

std::optional<double> ScrollThumb::press(double pos) {
    if (pos >= first_ && pos <= last_) {
        drag_offset_ = pos - first_;
        return std::nullopt;
    }
    // Beside the thumb the offset is half its length: view 0.2 to 0.4 and a press at 0.8 return
    // 0.7.
    drag_offset_ = (last_ - first_) / 2;
    return pos - drag_offset_;
}

}  // namespace brisvane::tk
