/*
 * Draws a rounded track on a canvas with a fill shape inside it whose width follows a value
 * clamped to 0..1. draw records the size it was given in aw_ and ah_, so set can redraw at that
 * size; before any draw it goes through paint and drawn_size. refresh_colors and
 * set_progress_color repaint at the drawn size.
 */
#include "ui/toolkit/progress_bar.h"

#include <algorithm>
#include <cmath>

#include "ui/toolkit/theme.h"

namespace brisvane::tk {

std::shared_ptr<ProgressBar> ProgressBar::create(Widget& parent, ProgressBarOptions options) {
    return Maker<ProgressBar>::make(parent, std::move(options));
}

ProgressBar::ProgressBar(Widget& parent, ProgressBarOptions o) : CanvasWidget(parent, "pb"), options_(std::move(o)) {
    if (!options_.fg_color.is_set()) options_.fg_color = theme::progress_fg();
    if (!options_.progress_color.is_set()) options_.progress_color = theme::progress_bar();
    if (!options_.border_color.is_set()) options_.border_color = theme::entry_border();
}

void ProgressBar::build() {
    make_canvas(app().px(options_.width), app().px(options_.height));
    redraw_on_resize();
    paint();
}

void ProgressBar::paint() {
    if (!exists()) return;
    auto [w, h] = drawn_size();
    draw(w, h);
}

void ProgressBar::draw(int w, int h) {
    if (!exists()) return;
    set_drawn_size(w, h);
    aw_ = w, ah_ = h;
    // A negative radius gives pill ends, for example r 4 for height 8.
    const int r = options_.corner_radius < 0 ? h / 2 : app().px(options_.corner_radius);
    const int bw = app().px(options_.border_width);
    const std::string track = app().resolve(options_.fg_color);
    track_.draw(app(), path(), 0, 0, w, h, r, bw, track, app().resolve(options_.border_color), canvas_bg());
    const int inner_w = w - 2 * bw, inner_h = h - 2 * bw;
    // A zero value, or a border that leaves no inside, hides the fill rather than drawing it zero
    // wide.
    if (value_ <= 0 || inner_w <= 0) {
        bar_.hide(app(), path());
        return;
    }
    // The fill is never narrower than the inner height, so its rounded ends form a whole cap. On a
    // 200x8 inside, value 0.01 gives lround(2) = 2, which is raised to 8.
    const int pw = std::max(std::min(inner_h, inner_w), static_cast<int>(std::lround(value_ * inner_w)));
    // The fill's radius is r less the border, so it follows the track's inner curve. Its corners
    // blend into the track colour, or into the canvas background when the track resolves to "".
    bar_.draw(app(), path(), bw, bw, pw, inner_h, std::max(0, r - bw), 0, app().resolve(options_.progress_color), "",
              track.empty() ? canvas_bg() : track);
}

void ProgressBar::set(double value) {
    // Out-of-range values are clamped, and an unchanged value draws nothing.
    const double v = std::clamp(value, 0.0, 1.0);
    if (v == value_) return;
    value_ = v;
    if (exists()) {
        if (aw_ > 0) draw(aw_, ah_);
        else paint();
    }
}

void ProgressBar::set_progress_color(const Color& color) {
    const Color c = or_default(color, theme::progress_bar());
    // An unchanged colour skips the repaint.
    if (c == options_.progress_color) return;
    options_.progress_color = c;
    paint();
}

void ProgressBar::refresh_colors() {
    if (!exists()) return;
    app().exec({path(), "configure", "-background", canvas_bg()});
    paint();
}

}  // namespace brisvane::tk
