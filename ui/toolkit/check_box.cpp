/*
 * Draws a check box on a canvas: a rounded box image at the left edge and a text item 8 logical
 * pixels to its right, both centred vertically. The constructor fills unset options from the
 * theme. build() makes the canvas, binds hover and click events through weak pointers and runs
 * layout(). layout() sizes the canvas from the box, text and font, then calls paint(). paint()
 * rebuilds the box image from checked_, hovered_ and the state, and moves or reconfigures the two
 * canvas items.
 */
#include "ui/toolkit/check_box.h"

#include <algorithm>

#include "ui/toolkit/theme.h"

namespace brisvane::tk {

std::shared_ptr<CheckBox> CheckBox::create(Widget& parent, CheckBoxOptions options) {
    return Maker<CheckBox>::make(parent, std::move(options));
}

CheckBox::CheckBox(Widget& parent, CheckBoxOptions o) : CanvasWidget(parent, "cb"), options_(std::move(o)) {
    // A negative radius or border width means "use the default": the theme's radius, or a border
    // of 3.
    if (options_.corner_radius < 0) options_.corner_radius = theme::corner_radius;
    if (options_.border_width < 0) options_.border_width = 3;
    if (!options_.fg_color.is_set()) options_.fg_color = theme::check_fg();
    if (!options_.hover_color.is_set()) options_.hover_color = theme::check_hover();
    if (!options_.border_color.is_set()) options_.border_color = theme::check_border();
    if (!options_.checkmark_color.is_set()) options_.checkmark_color = theme::checkmark();
    if (!options_.text_color.is_set()) options_.text_color = theme::text();
}

void CheckBox::build() {
    font_ = app().font(options_.font);
    make_canvas(1, 1);
    set_cursor("hand2");
    // Each handler holds only a weak pointer, so an event that arrives after the widget is gone
    // finds nothing to lock and does nothing.
    bind_own(path(), "<Enter>", [w = weak_from_this()](const Event&) {
        if (auto s = std::static_pointer_cast<CheckBox>(w.lock())) s->hovered_ = true, s->paint();
    });
    bind_own(path(), "<Leave>", [w = weak_from_this()](const Event&) {
        if (auto s = std::static_pointer_cast<CheckBox>(w.lock())) s->hovered_ = false, s->pressed_ = false, s->paint();
    });
    // A press only arms the click. <Leave> disarms it, so pressing, dragging out and releasing
    // does not toggle.
    bind_own(path(), "<ButtonPress-1>", [w = weak_from_this()](const Event&) {
        if (auto s = std::static_pointer_cast<CheckBox>(w.lock())) s->pressed_ = true;
    });
    bind_own(path(), "<ButtonRelease-1>", [w = weak_from_this()](const Event&) {
        auto s = std::static_pointer_cast<CheckBox>(w.lock());
        // A release with no armed press, such as one that follows a <Leave>, is ignored.
        if (!s || !s->pressed_) return;
        s->pressed_ = false;
        s->toggle();
    });
    layout();
}

void CheckBox::layout() {
    if (!exists()) return;
    const int bw = app().px(options_.checkbox_width), bh = app().px(options_.checkbox_height);
    const int text_w = app().text_width(font_, options_.text);
    // Example at scale 1 with a 24-wide box and text 60 wide: 24 + 8 + 60 = 92, which is below the
    // default width of 100, so the canvas is 100 wide. With empty text the 8-pixel gap is left
    // out.
    const int w = std::max(app().px(options_.width), bw + (options_.text.empty() ? 0 : app().px(8) + text_w));
    const int h = std::max({app().px(options_.height), bh, app().line_height(font_) * count_lines(options_.text)});
    set_canvas_size(w, h);
    paint();
}

void CheckBox::paint() {
    if (!exists()) return;
    const int bw = app().px(options_.checkbox_width), bh = app().px(options_.checkbox_height);
    const int r = app().px(options_.corner_radius), border = app().px(options_.border_width);
    // Hover colours apply only to an enabled box; a disabled one keeps its plain colours under the
    // pointer.
    const bool hot = hovered_ && options_.state != "disabled";
    // An unchecked box has no fill (empty string) and a ring in the border or hover colour. A
    // checked one uses its fill colour for the ring too, so it reads as one solid square.
    const std::string fill = checked_ ? app().resolve(hot ? options_.hover_color : options_.fg_color) : std::string();
    const std::string ring = checked_ ? fill : app().resolve(hot ? options_.hover_color : options_.border_color);
    const std::string mark = app().resolve(options_.checkmark_color);
    // The key holds every value the drawing below depends on, and the mark colour only when a mark
    // is drawn, so states that look different get different keys.
    const std::string key = "check|" + std::to_string(bw) + "x" + std::to_string(bh) + "|" + std::to_string(r) + "|" +
                            std::to_string(border) + "|" + fill + "|" + ring + "|" + (checked_ ? mark : "");
    const std::string& image = app().photo(key, [&] {
        std::optional<Rgb> f;
        if (!fill.empty()) f = app().rgb(fill);
        RgbaImage img = render_rounded_rect(bw, bh, r, border, f, app().rgb(ring));
        if (checked_) {
            // The stroke is an eighth of the box width, with a floor of 2 pixels; the three points
            // are fractions of the box, so the tick scales with it.
            const double t = std::max(2.0, bw / 8.0);
            draw_polyline(img, {{bw * 0.27, bh * 0.52}, {bw * 0.43, bh * 0.68}, {bw * 0.74, bh * 0.34}}, t,
                          app().rgb(mark));
        }
        return img;
    });
    // Both items are anchored west at half the canvas height, so a canvas taller than the box
    // centres the box and the text together.
    const int y = canvas_height() / 2;
    if (!box_item_) {
        box_item_ = to_int(app().call({path(), "create", "image", 0, y, "-image", image, "-anchor", "w"}));
    } else {
        app().exec({path(), "coords", box_item_, 0, y});
        app().exec({path(), "itemconfigure", box_item_, "-image", image});
    }
    const std::string color =
        app().resolve(options_.state == "disabled" ? theme::text_disabled() : options_.text_color);
    if (!text_item_) {
        text_item_ = to_int(app().call({path(), "create", "text", bw + app().px(8), y, "-text", options_.text, "-font",
                                        font_, "-fill", color, "-anchor", "w", "-tags", "bv_top bv_text"}));
    } else {
        app().exec({path(), "coords", text_item_, bw + app().px(8), y});
        app().exec({path(), "itemconfigure", text_item_, "-text", options_.text, "-fill", color, "-font", font_});
    }
}

void CheckBox::select() {
    if (checked_) return;
    checked_ = true;
    paint();
}

void CheckBox::deselect() {
    if (!checked_) return;
    checked_ = false;
    paint();
}

void CheckBox::toggle() {
    // A disabled box ignores clicks entirely: its state does not change and no command runs.
    if (!exists() || options_.state == "disabled") return;
    checked_ = !checked_;
    paint();
    if (options_.command) {
        // keep holds the widget alive while its command runs, even if the command destroys it; the
        // command itself is copied so that replacing options_.command inside it cannot free the
        // running function.
        auto keep = shared_from_this();
        auto command = options_.command;
        command();
    }
}

void CheckBox::set_text(const std::string& text) {
    if (text == options_.text) return;
    options_.text = text;
    layout();
}

void CheckBox::refresh_colors() {
    if (!exists()) return;
    app().exec({path(), "configure", "-background", canvas_bg()});
    paint();
}

}  // namespace brisvane::tk
