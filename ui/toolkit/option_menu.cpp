/*
 * Draws a selector on a canvas: a rounded face shows the current value, cut to fit, and a square
 * button on the right carries a chevron. A click pops up a Tk menu with one entry per value. Every
 * entry calls one handler with its index, and that handler calls choose, which shows the value and
 * runs the command; set only shows a value. build must run first, since it makes the canvas, the
 * menu and the handler index that rebuild_menu writes into each entry. paint redraws at the last
 * drawn size.
 */
#include "ui/toolkit/option_menu.h"

#include <algorithm>

#include "ui/toolkit/theme.h"

namespace brisvane::tk {

std::shared_ptr<OptionMenu> OptionMenu::create(Widget& parent, OptionMenuOptions options) {
    return Maker<OptionMenu>::make(parent, std::move(options));
}

OptionMenu::OptionMenu(Widget& parent, OptionMenuOptions o) : CanvasWidget(parent, "om"), options_(std::move(o)) {
    // A negative radius, or any colour left unset, takes the theme's value. The first value, if
    // any, becomes the shown one.
    if (options_.corner_radius < 0) options_.corner_radius = theme::corner_radius;
    if (!options_.fg_color.is_set()) options_.fg_color = theme::menu_fg();
    if (!options_.button_color.is_set()) options_.button_color = theme::menu_button();
    if (!options_.button_hover_color.is_set()) options_.button_hover_color = theme::menu_button_hover();
    if (!options_.text_color.is_set()) options_.text_color = theme::button_text();
    if (!options_.dropdown_fg_color.is_set()) options_.dropdown_fg_color = theme::dropdown_fg();
    if (!options_.dropdown_hover_color.is_set()) options_.dropdown_hover_color = theme::dropdown_hover();
    if (!options_.dropdown_text_color.is_set()) options_.dropdown_text_color = theme::text();
    if (!options_.values.empty()) value_ = options_.values.front();
}

void OptionMenu::build() {
    font_ = app().font(options_.font);
    // The height is never less than the font's line height plus 4 px, so a small height option
    // cannot clip the text.
    const int h = std::max(app().px(options_.height), app().line_height(font_) + app().px(4));
    make_canvas(app().px(options_.width), h);
    set_cursor("hand2");
    menu_ = path() + ".menu";
    app().exec({"menu", menu_, "-tearoff", 0, "-borderwidth", 1, "-activeborderwidth", 0, "-relief", "flat", "-font",
                app().font(options_.dropdown_font)});
    // The handler holds only a weak pointer, so an entry that fires after the widget has gone does
    // nothing; a[1] is the index that rebuild_menu appends.
    choose_handler_ = add_handler([w = weak_from_this()](const std::vector<std::string>& a) {
        if (auto s = std::static_pointer_cast<OptionMenu>(w.lock()); s && a.size() >= 2) s->choose(to_int(a[1]));
    });
    rebuild_menu();
    bind_own(path(), "<Enter>", [w = weak_from_this()](const Event&) {
        // Hover only changes the button colour, which is picked in draw, so a repaint is all this
        // needs.
        if (auto s = std::static_pointer_cast<OptionMenu>(w.lock())) s->hovered_ = true, s->paint();
    });
    bind_own(path(), "<Leave>", [w = weak_from_this()](const Event&) {
        if (auto s = std::static_pointer_cast<OptionMenu>(w.lock())) s->hovered_ = false, s->paint();
    });
    bind_own(path(), "<ButtonPress-1>", [w = weak_from_this()](const Event&) {
        if (auto s = std::static_pointer_cast<OptionMenu>(w.lock())) s->open_dropdown();
    });
    redraw_on_resize();
    refresh_colors();
}

void OptionMenu::fit_values() {
    if (!exists()) return;
    auto [w, h] = drawn_size();
    // Before the first draw the drawn height is 0, so it is worked out as build does.
    if (h <= 0) h = std::max(app().px(options_.height), app().line_height(font_) + app().px(4));
    const int pad = std::max(app().px(8), app().px(options_.corner_radius));
    int needed = app().px(options_.width);
    for (const std::string& value : options_.values)
        needed = std::max(needed, app().text_width(font_, value) + 2 * pad + h);
    if (needed != w) set_canvas_size(needed, h);
}

void OptionMenu::rebuild_menu() {
    // Every entry is cleared first, so entry i always carries index i of the current values.
    app().exec({menu_, "delete", 0, "end"});
    for (std::size_t i = 0; i < options_.values.size(); ++i) {
        app().exec({menu_, "add", "command", "-label", options_.values[i], "-command",
                    handler_command(choose_handler_) + " " + std::to_string(i)});
    }
}

void OptionMenu::paint() {
    if (!exists()) return;
    auto [w, h] = drawn_size();
    draw(w, h);
}

void OptionMenu::draw(int w, int h) {
    if (!exists()) return;
    set_drawn_size(w, h);
    const int r = app().px(options_.corner_radius);
    // The button is square, its width equal to the height, and the divider never sits left of the
    // corner radius.
    const int button_w = h;
    const int divider = std::max(r, w - button_w);
    const std::string face = app().resolve(options_.fg_color);
    const std::string button = app().resolve(hovered_ ? options_.button_hover_color : options_.button_color);
    // The button shape spans the whole widget, and the face covers it up to divider + r. The
    // rectangle from divider to divider + r squares off the face's right corners, giving a
    // straight seam. For example, w 140, h 28 and r 6 give a divider at 112, a face to 118 and a
    // square from 112 to 118.
    button_.draw(app(), path(), 0, 0, w, h, r, 0, button, "", canvas_bg());
    face_.draw(app(), path(), 0, 0, std::min(w, divider + r), h, r, 0, face, "", button);
    if (!square_item_) {
        square_item_ = to_int(app().call(
            {path(), "create", "rectangle", divider, 0, divider + r, h, "-fill", face, "-outline", "", "-width", 0}));
        try {
            // The text and chevron, tagged bv_top, are raised above the new rectangle; an error
            // here is ignored.
            app().exec({path(), "raise", "bv_top"});
        } catch (const TclError&) {}
    } else {
        app().exec({path(), "coords", square_item_, divider, 0, divider + r, h});
        app().exec({path(), "itemconfigure", square_item_, "-fill", face});
    }
    const std::string text_color = app().resolve(options_.text_color);
    const int pad = std::max(app().px(8), r);
    auto [x, y] = anchor_point(options_.anchor, pad, 0, divider, h);
    // The value is cut to the space between the paddings left of the divider.
    const std::string shown = app().fit_text(font_, value_, divider - 2 * pad);
    if (!text_item_) {
        text_item_ = to_int(app().call({path(), "create", "text", x, y, "-text", shown, "-font", font_, "-fill",
                                        text_color, "-anchor", options_.anchor, "-tags", "bv_top bv_text"}));
    } else {
        app().exec({path(), "coords", text_item_, x, y});
        app().exec({path(), "itemconfigure", text_item_, "-text", shown, "-fill", text_color});
    }
    // The drop-down chevron, anti-aliased.
    const int cw = std::max(8, app().px(10)), chh = std::max(5, app().px(6));
    // The image is named by width and colour, and the lambda draws it. It is a V from the top
    // corners to the bottom middle, inset by half the stroke; the stroke is at least 1.6 px, so cw
    // 10 gives about 1.67.
    const std::string& chevron = app().photo("chevron|" + std::to_string(cw) + "|" + text_color, [&] {
        RgbaImage img(cw, chh);
        const double t = std::max(1.6, cw / 6.0);
        draw_polyline(img, {{t / 2, t / 2}, {cw / 2.0, chh - t / 2}, {cw - t / 2, t / 2}}, t, app().rgb(text_color));
        return img;
    });
    // The chevron is centred in the button area right of divider + r/2. With divider 112, r 6 and
    // w 140 this gives 115 + 12 = 127.
    const int ax = divider + r / 2 + (w - divider - r / 2) / 2;
    if (!arrow_item_) {
        arrow_item_ = to_int(app().call(
            {path(), "create", "image", ax, h / 2, "-image", chevron, "-anchor", "center", "-tags", "bv_top"}));
    } else {
        app().exec({path(), "coords", arrow_item_, ax, h / 2});
        app().exec({path(), "itemconfigure", arrow_item_, "-image", chevron});
    }
}

void OptionMenu::open_dropdown() {
    // A disabled menu or an empty list opens nothing.
    if (!exists() || options_.state == "disabled" || options_.values.empty()) return;
    const int x = root_x();
    // The menu pops up at screen coordinates, 2 px below the widget's bottom edge.
    const int y = root_y() + height() + app().px(2);
    app().exec({"tk_popup", menu_, x, y});
}

void OptionMenu::choose(int index) {
    if (!exists() || index < 0 || index >= static_cast<int>(options_.values.size())) return;
    value_ = options_.values[index];
    paint();
    if (options_.command) {
        // A strong reference and a copy of the command keep both alive while the command runs,
        // even if it destroys the widget or replaces the command.
        auto keep = shared_from_this();
        auto command = options_.command;
        command(value_);
    }
}

void OptionMenu::set(const std::string& value) {
    // Any string can be shown; it need not be one of the values.
    if (value == value_) return;
    value_ = value;
    paint();
}

void OptionMenu::set_values(std::vector<std::string> values) {
    // The shown value is left as it is, even when the new list lacks it. Before build the menu is
    // filled by build itself.
    if (values == options_.values) return;
    options_.values = std::move(values);
    if (exists()) rebuild_menu();
}

void OptionMenu::refresh_colors() {
    if (!exists()) return;
    // The canvas takes its background from canvas_bg, the menu gets the drop-down colours, and the
    // repaint resolves the face colours again.
    app().exec({path(), "configure", "-background", canvas_bg()});
    const std::string bg = app().resolve(options_.dropdown_fg_color);
    const std::string fg = app().resolve(options_.dropdown_text_color);
    app().exec({menu_, "configure", "-background", bg, "-foreground", fg, "-activebackground",
                app().resolve(options_.dropdown_hover_color), "-activeforeground", fg});
    paint();
}

}  // namespace brisvane::tk
