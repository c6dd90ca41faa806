/*
 * Draws a value slider on its own canvas: a rounded track, a progress part up to the knob, and a
 * round knob image. The current value lives in value_ and every change passes through snap(),
 * which uses the decimal grid that find_decimal_grid() works out once in the constructor. Pointer
 * presses and drags turn the x position into a value, repaint, and run the command. set() repaints
 * but runs no command. build() makes the canvas and binds the events, and paint() and draw()
 * redraw at the last drawn size.
 */
#include "ui/toolkit/slider.h"

#include <algorithm>
#include <cmath>

#include "ui/toolkit/theme.h"

namespace brisvane::tk {

std::shared_ptr<Slider> Slider::create(Widget& parent, SliderOptions options) {
    return Maker<Slider>::make(parent, std::move(options));
}

Slider::Slider(Widget& parent, SliderOptions o) : CanvasWidget(parent, "sl"), options_(std::move(o)) {
    // Each colour the options leave unset takes the theme's default.
    if (!options_.fg_color.is_set()) options_.fg_color = theme::slider_fg();
    if (!options_.progress_color.is_set()) options_.progress_color = theme::slider_progress();
    if (!options_.button_color.is_set()) options_.button_color = theme::slider_button();
    if (!options_.button_hover_color.is_set()) options_.button_hover_color = theme::slider_button_hover();
    // Must run before the snap below, since snap() reads grid_scale_, grid_from_ and grid_step_.
    find_decimal_grid();
    // The start value is the snapped midpoint: from 0 to 1 in 3 steps, 0.5 gives k = round(1.5) =
    // 2 and so 2/3. No power of ten makes 1 a multiple of 3, so that case has no grid.
    value_ = snap((options_.from + options_.to) / 2);
}

void Slider::build() {
    make_canvas(app().px(options_.width), app().px(options_.height));
    set_cursor("hand2");
    bind_own(path(), "<ButtonPress-1>", weak(&Slider::on_pointer));
    bind_own(path(), "<B1-Motion>", weak(&Slider::on_pointer));
    bind_own(path(), "<Enter>", weak(&Slider::on_enter));
    bind_own(path(), "<Leave>", weak(&Slider::on_leave));
    redraw_on_resize();
    paint();
}

// Example, 0 to 20 in 200 steps: at d = 0 the whole span 20 is no multiple of 200, so the loop
// goes on; at d = 1 it is 200, giving scale 10, grid_from_ 0 and grid_step_ 1. With no d from 0 to
// 9 passing, grid_scale_ stays 0.
void Slider::find_decimal_grid() {
    // The smallest power of ten (up to 10^9) in which `from`, `to` and the step are whole numbers.
    const int n = options_.number_of_steps;
    if (n <= 0 || options_.to == options_.from) return;
    double scale = 1;
    for (int d = 0; d <= 9; ++d, scale *= 10) {
        const double f = options_.from * scale, t = options_.to * scale;
        const double fw = std::round(f), tw = std::round(t);
        // The tolerance is relative, so large scaled ends still count as whole despite rounding in
        // the multiplication.
        const double tolerance = 1e-9 * std::max({1.0, std::abs(f), std::abs(t)});
        if (std::abs(f - fw) > tolerance || std::abs(t - tw) > tolerance) continue;
        // Scaled ends must stay below 2^52 so that every whole number in the grid arithmetic is
        // exact in a double.
        if (std::abs(tw) >= 0x1p52 || std::abs(fw) >= 0x1p52 || std::fmod(tw - fw, n) != 0) continue;
        grid_scale_ = scale;
        grid_from_ = fw;
        grid_step_ = (tw - fw) / n;
        return;
    }
}

double Slider::snap(double v) const {
    // lo and hi allow from > to. The ratio in k stays within 0..1 either way, so k counts steps
    // from `from`.
    const double lo = std::min(options_.from, options_.to), hi = std::max(options_.from, options_.to);
    v = std::clamp(v, lo, hi);
    const int n = options_.number_of_steps;
    if (n <= 0 || options_.to == options_.from) return v;
    // std::round rounds halves away from zero. With the 0..20 / 200 grid, 7.3 gives k = 73 and
    // then 73 / 10 = 7.3.
    const double k = std::round((v - options_.from) / (options_.to - options_.from) * n);
    // On a decimal grid the step's value is a whole number of 10^-d, divided once: the double
    // nearest to the decimal, the same that the decimal's own text reads as (73 / 10 is 7.3,
    // where 73 * 0.1 is 7.300000000000001).
    if (grid_scale_ > 0) return std::clamp((grid_from_ + k * grid_step_) / grid_scale_, lo, hi);
    // Without a grid, the step is computed in plain doubles. The clamp keeps any rounding from
    // leaving the range.
    return std::clamp(options_.from + k * (options_.to - options_.from) / n, lo, hi);
}

void Slider::paint() {
    if (!exists()) return;
    auto [w, h] = drawn_size();
    draw(w, h);
}

// With h = 16 and w = 200: knob 16, pad 8, track 6 high at y 5, and value 0.5 puts kx at 8 +
// round(0.5 * 184) = 100. The pad keeps the whole knob inside the canvas at both ends.
void Slider::draw(int w, int h) {
    if (!exists()) return;
    set_drawn_size(w, h);
    aw_ = w, ah_ = h;
    const int knob = h;
    const int pad = knob / 2;
    const int track_h = std::max(4, h * 3 / 8);
    const int ty = (h - track_h) / 2;
    const double frac = options_.to == options_.from ? 0 : (value_ - options_.from) / (options_.to - options_.from);
    const int kx = pad + static_cast<int>(std::lround(frac * std::max(0, w - 2 * pad)));
    const std::string track = app().resolve(options_.fg_color);
    track_.draw(app(), path(), pad / 2, ty, std::max(0, w - pad), track_h, track_h / 2, 0, track, "", canvas_bg());
    // The progress part is at least track_h wide so its round ends fit. It blends over the track
    // colour, which is what lies behind it.
    if (kx - pad / 2 > 0)
        progress_.draw(app(), path(), pad / 2, ty, std::max(track_h, kx - pad / 2), track_h, track_h / 2, 0,
                       app().resolve(options_.progress_color), "", track);
    else progress_.hide(app(), path());
    const std::string color = app().resolve(hovered_ ? options_.button_hover_color : options_.button_color);
    // The image key holds the size and the colour, so hover and plain knobs get separate images.
    const std::string& image = app().photo("knob|" + std::to_string(knob) + "|" + color, [&] {
        return render_rounded_rect(knob, knob, knob / 2, 0, app().rgb(color), Rgb{});
    });
    if (!knob_item_) {
        knob_item_ = to_int(app().call(
            {path(), "create", "image", kx, h / 2, "-image", image, "-anchor", "center", "-tags", "bv_top"}));
    } else {
        app().exec({path(), "coords", knob_item_, kx, h / 2});
        app().exec({path(), "itemconfigure", knob_item_, "-image", image});
    }
}

void Slider::on_pointer(const Event& e) {
    if (options_.state == "disabled") return;
    // Uses the size from the last draw when there is one, so the mapping matches what is on
    // screen. It is the inverse of draw(): w 200, pad 8 and x 100 give (100 - 8) / 184 = 0.5.
    const int w = aw_ > 0 ? aw_ : canvas_width();
    const int pad = (ah_ > 0 ? ah_ : canvas_height()) / 2;
    const double frac = std::clamp(static_cast<double>(e.x - pad) / std::max(1, w - 2 * pad), 0.0, 1.0);
    value_ = snap(options_.from + frac * (options_.to - options_.from));
    paint();
    if (options_.command) {
        // Holding a reference keeps the slider alive, and copying the command keeps the function
        // running, even if the command destroys the slider or calls set_command.
        auto keep = shared_from_this();
        auto command = options_.command;
        command(value_);
    }
}

void Slider::on_enter(const Event&) {
    hovered_ = true;
    paint();
}
void Slider::on_leave(const Event&) {
    hovered_ = false;
    paint();
}

void Slider::set(double value) {
    const double v = snap(value);
    // An unchanged snapped value skips the repaint.
    if (v == value_) return;
    value_ = v;
    paint();
}

void Slider::set_command(std::function<void(double)> command) {
    options_.command = std::move(command);
}

void Slider::refresh_colors() {
    if (!exists()) return;
    // The canvas background is also the backdrop the track blends over, so paint() follows.
    app().exec({path(), "configure", "-background", canvas_bg()});
    paint();
}

}  // namespace brisvane::tk
