/*
 * Provides the shared helpers of canvas-drawn widgets. make_canvas creates the Tk canvas in the
 * parent's background with no border or highlight and attaches it, and set_canvas_size resizes it
 * only when the size changes. cw_ and ch_ hold the last requested size, which drawn_size() falls
 * back on. The static helpers count lines, place anchored text and resolve colours.
 */
#include "ui/toolkit/canvas_widget.h"

#include <algorithm>

namespace brisvane::tk {

int CanvasWidget::count_lines(const std::string& text) {
    return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

std::pair<int, int> CanvasWidget::anchor_point(const std::string& anchor, int l, int t, int r, int b) {
    // Centre is the default; a 'w' or 'e' moves x to that edge and only the exact n or s forms
    // move y; "ne" in (6, 0, 134, 28) gives (134, 0).
    int x = (l + r) / 2, y = (t + b) / 2;
    if (anchor == "center" || anchor.empty()) return {x, y};
    if (anchor.find('w') != std::string::npos) x = l;
    if (anchor.find('e') != std::string::npos) x = r;
    if (anchor == "n" || anchor == "nw" || anchor == "ne") y = t;
    if (anchor == "s" || anchor == "sw" || anchor == "se") y = b;
    return {x, y};
}

std::string CanvasWidget::resolve_or(App& app, const Color& c, const std::string& fallback) {
    if (!c.is_set() || c.is_transparent()) return fallback;
    return app.resolve(c);
}

Color CanvasWidget::body_color() const {
    return parent() ? parent()->child_body_color(*this) : Color();
}

std::string CanvasWidget::canvas_bg() const {
    return parent_color();
}

void CanvasWidget::make_canvas(int w, int h) {
    // Sizes are clamped to at least 1 pixel.
    cw_ = std::max(w, 1), ch_ = std::max(h, 1);
    app().exec({"canvas", path(), "-width", cw_, "-height", ch_, "-highlightthickness", 0, "-borderwidth", 0,
                "-background", canvas_bg()});
    attach();
}

void CanvasWidget::set_canvas_size(int w, int h) {
    w = std::max(w, 1), h = std::max(h, 1);
    // An unchanged size sends nothing to Tk.
    if (w == cw_ && h == ch_) return;
    cw_ = w, ch_ = h;
    app().exec({path(), "configure", "-width", w, "-height", h});
}

}  // namespace brisvane::tk
