/*
 * A text label drawn as a canvas text item over an optional rounded background. layout measures
 * the text, sets the requested canvas size and draws at the current drawn size; draw places the
 * text by anchor and padding and also runs on each resize. With wrap_to_fit, draw wraps the text
 * when the canvas is narrower than the measured width and grows the height to fit. The default
 * background is transparent, which drops both the shape and the radius from the sizing.
 */
#include "ui/toolkit/label.h"

#include <algorithm>
#include <vector>

#include "ui/toolkit/theme.h"

namespace brisvane::tk {

std::shared_ptr<Label> Label::create(Widget& parent, LabelOptions options) {
    return Maker<Label>::make(parent, std::move(options));
}

Label::Label(Widget& parent, LabelOptions o) : CanvasWidget(parent, "l"), options_(std::move(o)) {
    if (!options_.fg_color.is_set()) options_.fg_color = Color::transparent();
    if (!options_.text_color.is_set()) options_.text_color = theme::text();
}

void Label::build() {
    font_ = app().font(options_.font);
    // Starts 1x1; layout sets the real size right after.
    make_canvas(1, 1);
    if (!options_.cursor.empty()) set_cursor(options_.cursor);
    redraw_on_resize();
    layout();
}

void Label::layout() {
    if (!exists()) return;
    const int text_w = app().text_width(font_, options_.text);
    // Height counts every line of the text, e.g. two lines at line height 17 give 34 before
    // padding.
    const int text_h = app().line_height(font_) * count_lines(options_.text);
    const bool has_bg = !options_.fg_color.is_transparent();
    const int r = has_bg ? app().px(options_.corner_radius) : 0;
    // Width is text plus padding on both sides plus the radius when a background is drawn, e.g. 80
    // + 2*4 + 6 = 94, but never less than the configured width.
    int w = std::max(app().px(options_.width), text_w + 2 * app().px(options_.padx) + (r > 0 ? r : 0));
    // A wrap length caps the width without going below the configured width, e.g. width 0 and
    // wraplength 60 turn 94 into 60.
    if (options_.wraplength > 0) w = std::max(app().px(options_.width), std::min(w, app().px(options_.wraplength)));
    // Kept so draw can tell when the label has been given less than it asked for.
    natural_w_ = w;
    const int h = std::max(app().px(options_.height), text_h + 2 * app().px(options_.pady));
    set_canvas_size(w, h);
    // Draws at the size the canvas currently has, which the packer decides, not at the size just
    // requested.
    auto [aw, ah] = drawn_size();
    draw(aw, ah);
}

void Label::draw(int w, int h) {
    if (!exists()) return;
    set_drawn_size(w, h);
    const bool has_bg = !options_.fg_color.is_transparent();
    const int r = app().px(options_.corner_radius);
    if (has_bg) shape_.draw(app(), path(), 0, 0, w, h, r, 0, app().resolve(options_.fg_color), "", canvas_bg());
    else shape_.hide(app(), path());
    // Half the radius is added to the inset only when a background is drawn, keeping text off the
    // rounded corners.
    const int inset_x = app().px(options_.padx) + (has_bg && r > 0 ? r / 2 : 0);
    const int inset_y = app().px(options_.pady);
    auto [x, y] = anchor_point(options_.anchor, inset_x, inset_y, w - inset_x, h - inset_y);
    const std::string color = app().resolve(options_.text_color);
    int wrap = app().px(options_.wraplength);
    // Auto-wrap applies only without a fixed wrap length and when the canvas is narrower than the
    // measured width; the wrap width is kept at least 1.
    if (options_.wrap_to_fit && wrap == 0 && w < natural_w_) wrap = std::max(1, w - 2 * inset_x);
    // The text item is created on the first draw; later draws only move and reconfigure it.
    if (!text_item_) {
        text_item_ = to_int(app().call({path(), "create", "text", x, y, "-text", options_.text, "-font", font_, "-fill",
                                        color, "-anchor", options_.anchor, "-justify", options_.justify, "-width", wrap,
                                        "-tags", "bv_top bv_text"}));
    } else {
        app().exec({path(), "coords", text_item_, x, y});
        app().exec({path(), "itemconfigure", text_item_, "-text", options_.text, "-fill", color, "-font", font_,
                    "-width", wrap});
    }
    if (options_.wrap_to_fit) {
        // The height of the lines the text takes at this width; the width asked for stays the
        // unwrapped one, so that the label gets it back as soon as there is room.
        const std::vector<std::string> box = app().split_list(app().query({path(), "bbox", text_item_}));
        if (box.size() == 4) {
            const int line = std::max(1, app().line_height(font_));
            // Line count is rounded to the nearest whole line, e.g. a bbox 40 px tall at line
            // height 17 gives (40+8)/17 = 2.
            const int lines = std::max(1, (to_int(box[3]) - to_int(box[1]) + line / 2) / line);
            const int need = std::max(app().px(options_.height), lines * line + 2 * inset_y);
            // The requested width stays the unwrapped one, so the label widens again when space
            // allows; only the height follows the wrapped lines.
            set_canvas_size(natural_w_, need);
        }
    }
}

void Label::set_text(const std::string& text) {
    if (text == options_.text) return;
    options_.text = text;
    layout();
}

void Label::set_text_color(const Color& color) {
    const Color c = or_default(color, theme::text());
    if (c == options_.text_color) return;
    options_.text_color = c;
    // A text colour change touches only the fill, as it cannot change the size.
    if (exists() && text_item_)
        app().exec({path(), "itemconfigure", text_item_, "-fill", app().resolve(options_.text_color)});
}

void Label::set_fg_color(const Color& color) {
    const Color c = or_default(color, Color::transparent());
    if (c == options_.fg_color) return;
    options_.fg_color = c;
    layout();
}

void Label::set_font(const Font& font) {
    if (font == options_.font) return;
    options_.font = font;
    // Before build there is no canvas, and build resolves font_ from the stored option.
    if (!exists()) return;
    font_ = app().font(font);
    layout();
}

void Label::refresh_colors() {
    if (!exists()) return;
    // Redraws at the current drawn size so the background shape picks up new theme colours.
    app().exec({path(), "configure", "-background", canvas_bg()});
    auto [aw, ah] = drawn_size();
    draw(aw, ah);
}

}  // namespace brisvane::tk
