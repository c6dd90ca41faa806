#pragma once
// The base of the canvas-drawn controls (label, button, entry, slider, option menu, check box,
// text box, progress bar). Sizes are logical units; colours take a single colour, a (light, dark)
// pair or "transparent"; unset options take the layer's defaults. A setter given the value the
// widget shows already sends nothing to Tk.
#include <string>
#include <utility>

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
    // The size the widget is drawn at: the real size once Tk has laid it out, else the requested
    // one (Tk reports every size change with <Configure>, which redraws: no need to ask Tk here).
    std::pair<int, int> drawn_size() const {
        return {drawn_width() > 0 ? drawn_width() : cw_, drawn_height() > 0 ? drawn_height() : ch_};
    }
    // The number of lines of `text` (1 + its line breaks).
    static int count_lines(const std::string& text);
    // Position of text anchored at `anchor` ("n", "ne", ..., "center") inside the box (l, t, r, b).
    static std::pair<int, int> anchor_point(const std::string& anchor, int l, int t, int r, int b);
    // The colour text of `color` in the current mode, or `fallback` when it is unset or transparent.
    static std::string resolve_or(App& app, const Color& color, const std::string& fallback);
    int canvas_width() const { return cw_; }
    int canvas_height() const { return ch_; }

private:
    int cw_ = 0, ch_ = 0;  // current canvas size in pixels
};

}  // namespace brisvane::tk
