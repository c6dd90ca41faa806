/*
 * Implements a canvas-drawn button. The constructor fills unset options from theme defaults.
 * build() makes the canvas, binds enter, leave, press and release, and lays out. layout() sizes
 * the canvas to the text and then draw() paints the rounded shape and a single text item. Hover,
 * colour and state changes go through paint(), which redraws at the last drawn size, while text
 * and font changes go through layout() so the size follows. A click runs the command only when an
 * enabled press is followed by a release inside the button.
 */
#include "ui/toolkit/button.h"

#include <algorithm>

#include "ui/toolkit/theme.h"

namespace brisvane::tk {

std::shared_ptr<Button> Button::create(Widget& parent, ButtonOptions options) {
    return Maker<Button>::make(parent, std::move(options));
}

// A negative corner radius means unset; unset colours take theme values here so later drawing can
// resolve them without checks.
Button::Button(Widget& parent, ButtonOptions o) : CanvasWidget(parent, "b"), options_(std::move(o)) {
    if (options_.corner_radius < 0) options_.corner_radius = theme::corner_radius;
    if (!options_.fg_color.is_set()) options_.fg_color = theme::button_fg();
    if (!options_.hover_color.is_set()) options_.hover_color = theme::button_hover();
    if (!options_.border_color.is_set()) options_.border_color = theme::button_border();
    if (!options_.text_color.is_set()) options_.text_color = theme::button_text();
    if (!options_.text_color_disabled.is_set()) options_.text_color_disabled = theme::text_disabled();
}

void Button::build() {
    // font_ must be resolved before layout() measures text with it.
    font_ = app().font(options_.font);
    make_canvas(1, 1);
    set_cursor(options_.cursor.empty() ? "hand2" : options_.cursor);
    bind_own(path(), "<Enter>", weak(&Button::on_enter));
    bind_own(path(), "<Leave>", weak(&Button::on_leave));
    bind_own(path(), "<ButtonPress-1>", weak(&Button::on_press));
    bind_own(path(), "<ButtonRelease-1>", weak(&Button::on_release));
    redraw_on_resize();
    layout();
}

void Button::layout() {
    if (!exists()) return;
    const int text_w = app().text_width(font_, options_.text);
    const int text_h = app().line_height(font_) * count_lines(options_.text);
    // The button grows only when its text would not fit with a little room on each side.
    const int pad = app().px(4) + app().px(options_.border_width);
    // Width is the requested width or the text plus padding on both sides, whichever is larger; at
    // scale 1 with width 140, border 0 and a 150-pixel text, pad is 4 and w = max(140, 158) = 158.
    int w = std::max(app().px(options_.width), text_w + 2 * pad);
    // The cap is the larger of width and max_width, so it never shrinks the button below its
    // requested width; width 140 with max_width 120 caps at 140.
    if (options_.max_width > 0) w = std::min(w, std::max(app().px(options_.width), app().px(options_.max_width)));
    // Forces draw() to refit the text, since the text or font may have changed even when the width
    // did not.
    shown_for_ = -1;
    const int h = std::max(app().px(options_.height), text_h + app().px(4));
    set_canvas_size(w, h);
    auto [aw, ah] = drawn_size();
    draw(aw, ah);
}

std::string Button::face_color() const {
    // The hover colour shows only while hovered, with hover enabled and the button not disabled.
    const bool hot = hovered_ && options_.hover && options_.state != "disabled";
    const Color& c = hot ? options_.hover_color : options_.fg_color;
    return c.is_transparent() ? std::string() : app().resolve(c);
}

void Button::draw(int w, int h) {
    if (!exists()) return;
    set_drawn_size(w, h);
    // aw_ and ah_ keep the last drawn size so paint() can redraw at it.
    aw_ = w, ah_ = h;
    shape_.draw(app(), path(), 0, 0, w, h, app().px(options_.corner_radius), app().px(options_.border_width),
                face_color(), app().resolve(options_.border_color), canvas_bg());
    // The text inset is half the corner radius or 6 units, whichever is larger, plus the border,
    // keeping text clear of the rounded corners.
    const int pad = std::max(app().px(options_.corner_radius) / 2, app().px(6)) + app().px(options_.border_width);
    auto [x, y] = anchor_point(options_.anchor, pad, 0, w - pad, h);
    const std::string color =
        app().resolve(options_.state == "disabled" ? options_.text_color_disabled : options_.text_color);
    // The shortened text is recomputed only when the width changes, since fitting measures the
    // text through Tk.
    if (options_.max_width > 0 && shown_for_ != w) {
        shown_ = app().fit_text(font_, options_.text, w - 2 * pad);
        shown_for_ = w;
    }
    const std::string& text = options_.max_width > 0 ? shown_ : options_.text;
    // The text item is made once and afterwards only moved and reconfigured, so its id stays the
    // same.
    if (!text_item_) {
        text_item_ = to_int(app().call({path(), "create", "text", x, y, "-text", text, "-font", font_, "-fill", color,
                                        "-anchor", options_.anchor, "-tags", "bv_top bv_text"}));
    } else {
        app().exec({path(), "coords", text_item_, x, y});
        app().exec({path(), "itemconfigure", text_item_, "-text", text, "-fill", color, "-font", font_});
    }
}

void Button::paint() {
    if (!exists()) return;
    // Before the first draw aw_ is 0, so the size comes from drawn_size().
    if (aw_ <= 0) {
        auto [w, h] = drawn_size();
        draw(w, h);
    } else {
        draw(aw_, ah_);
    }
}

void Button::on_enter(const Event&) {
    hovered_ = true;
    paint();
}

void Button::on_leave(const Event&) {
    hovered_ = false;
    // Leaving cancels a press, so a later release does not click.
    pressed_ = false;
    paint();
}

void Button::on_press(const Event&) {
    // A press while disabled arms nothing.
    pressed_ = options_.state != "disabled";
}

void Button::on_release(const Event& e) {
    const bool was_pressed = pressed_;
    pressed_ = false;
    if (!was_pressed) return;
    // Event coordinates are relative to the canvas; a release outside the larger of the drawn and
    // requested size drops the click.
    if (e.x < 0 || e.y < 0 || e.x >= std::max(aw_, canvas_width()) || e.y >= std::max(ah_, canvas_height())) return;
    invoke();
}

void Button::invoke() {
    if (!exists() || options_.state == "disabled" || !options_.command) return;
    // Holding a shared pointer keeps the button alive if the command destroys it, and the copy
    // keeps the command callable if it calls set_command.
    auto keep = shared_from_this();
    auto command = options_.command;  // the command may replace itself
    command();
}

void Button::set_text(const std::string& text) {
    if (text == options_.text) return;
    options_.text = text;
    layout();
}
void Button::set_color_option(Color& option, const Color& color, const Color& fallback) {
    const Color c = or_default(color, fallback);
    // An unchanged colour sends nothing to Tk.
    if (c == option) return;
    option = c;
    paint();
}
void Button::set_fg_color(const Color& color) {
    set_color_option(options_.fg_color, color, theme::button_fg());
}
void Button::set_hover_color(const Color& color) {
    set_color_option(options_.hover_color, color, theme::button_hover());
}
void Button::set_text_color(const Color& color) {
    set_color_option(options_.text_color, color, theme::button_text());
}
void Button::set_border_color(const Color& color) {
    set_color_option(options_.border_color, color, theme::button_border());
}
void Button::set_font(const Font& font) {
    if (font == options_.font) return;
    options_.font = font;
    if (!exists()) return;
    font_ = app().font(font);
    layout();
}
void Button::set_state(const std::string& state) {
    if (state == options_.state) return;
    options_.state = state;
    // While disabled the cursor is the arrow; otherwise it is the chosen cursor, or hand2 when
    // none is set.
    if (exists()) set_cursor(state == "disabled" ? "arrow" : (options_.cursor.empty() ? "hand2" : options_.cursor));
    paint();
}
void Button::set_command(std::function<void()> command) {
    options_.command = std::move(command);
}

void Button::refresh_colors() {
    if (!exists()) return;
    // The canvas background follows the parent's colour, so it is set again before the repaint.
    app().exec({path(), "configure", "-background", canvas_bg()});
    paint();
}

}  // namespace brisvane::tk
