/*
 * Builds a multi-line text box from three Tk widgets inside the box's canvas: a text widget, a
 * narrow canvas for the scroll bar, and the rounded frame drawn on the outer canvas by a Shape.
 * The text widget's scroll reports feed the ScrollThumb and redraw the bar, and presses and drags
 * on the bar turn into "yview moveto" calls. The text methods hand their indices to the text
 * widget unchanged. The constructor only fills in defaults; build() creates the children and ends
 * with refresh_colors(), which sets the colours and draws the first time.
 */
#include "ui/toolkit/text_box.h"

#include <algorithm>
#include <string>

#include "ui/toolkit/theme.h"

namespace brisvane::tk {

std::shared_ptr<TextBox> TextBox::create(Widget& parent, TextBoxOptions options) {
    return Maker<TextBox>::make(parent, std::move(options));
}

TextBox::TextBox(Widget& parent, TextBoxOptions o) : CanvasWidget(parent, "tb"), options_(std::move(o)) {
    // A negative radius means the theme's radius (6).
    if (options_.corner_radius < 0) options_.corner_radius = theme::corner_radius;
    if (!options_.fg_color.is_set()) options_.fg_color = theme::textbox_fg();
    if (!options_.border_color.is_set()) options_.border_color = theme::entry_border();
    if (!options_.text_color.is_set()) options_.text_color = theme::text();
    if (!options_.scrollbar_button_color.is_set()) options_.scrollbar_button_color = theme::scrollbar_button();
    if (!options_.scrollbar_button_hover_color.is_set())
        options_.scrollbar_button_hover_color = theme::scrollbar_hover();
}

void TextBox::build() {
    // The font must be resolved first, since the text widget is created with it.
    font_ = app().font(options_.font);
    make_canvas(app().px(options_.width), app().px(options_.height));
    // Both paths lie under the canvas's path, so in Tk they are its children and are destroyed
    // with it.
    text_ = path() + ".text";
    bar_ = path() + ".sb";
    app().exec(
        {"text",    text_,   "-borderwidth", 0,       "-highlightthickness", 0,       "-relief",   "flat",   "-font",
         font_,     "-wrap", options_.wrap,  "-padx", app().px(2),           "-pady", app().px(2), "-width", 1,
         "-height", 1,       "-undo",        0});
    // The text keeps clear of the border, the spacing and a third of the corner radius. With
    // border 0, spacing 3 and radius 6 at a scale of 1, that is 0 + 3 + 2 = 5 pixels.
    const int pad =
        app().px(options_.border_width) + app().px(options_.border_spacing) + app().px(options_.corner_radius) / 3;
    // The bar's column is kept whether or not the bar shows, so that the text never wraps anew
    // (and the bar never comes and goes again) as it appears.
    const int bar = app().px(ScrollThumb::thickness);
    const int gap = app().px(2);
    app().exec({"canvas", bar_, "-highlightthickness", 0, "-borderwidth", 0, "-width", bar, "-height", 1});
    // The text fills the canvas less the padding on both sides, less the bar and a 2 pixel gap on
    // the right.
    app().exec({"place", text_, "-x", pad, "-y", pad, "-relwidth", 1, "-width", -2 * pad - bar - gap, "-relheight", 1,
                "-height", -2 * pad});
    // The bar sits against the right padding and spans the same height as the text.
    app().exec(
        {"place", bar_, "-relx", 1, "-x", -pad - bar, "-y", pad, "-width", bar, "-relheight", 1, "-height", -2 * pad});
    app().exec({text_, "configure", "-yscrollcommand",
                handler_command(add_handler([w = weak_from_this()](const std::vector<std::string>& a) {
                    if (auto box = std::static_pointer_cast<TextBox>(w.lock()); box && a.size() >= 3) {
                        box->thumb_.set_view(to_double(a[1]), to_double(a[2]));
                        box->draw_scrollbar();
                    }
                }))});
    // The thumb depends on the bar's height, so a resize redraws it.
    bind_own_raw(bar_, "<Configure>", "", [w = weak_from_this()](const std::vector<std::string>&) {
        if (auto box = std::static_pointer_cast<TextBox>(w.lock())) box->draw_scrollbar();
    });
    bind_own(bar_, "<ButtonPress-1>", weak(&TextBox::on_bar_press));
    bind_own(bar_, "<B1-Motion>", weak(&TextBox::on_bar_drag));
    bind_own(bar_, "<Enter>", [w = weak_from_this()](const Event&) {
        if (auto box = std::static_pointer_cast<TextBox>(w.lock())) box->thumb_.set_hover(true), box->draw_scrollbar();
    });
    bind_own(bar_, "<Leave>", [w = weak_from_this()](const Event&) {
        if (auto box = std::static_pointer_cast<TextBox>(w.lock())) box->thumb_.set_hover(false), box->draw_scrollbar();
    });
    add_own_tag(text_);
    redraw_on_resize();
    // The state is applied after creation. set_state() before build() only stores it.
    app().exec({text_, "configure", "-state", options_.state});
    refresh_colors();
}

void TextBox::draw_scrollbar() {
    // The bar is drawn over the box's fill colour, the same colour refresh_colors() gives the
    // bar's background.
    if (!exists()) return;
    thumb_.draw(app(), bar_, true, options_.scrollbar_button_color, options_.scrollbar_button_hover_color,
                app().resolve(options_.fg_color));
}

void TextBox::on_bar_press(const Event& e) {
    // The press y becomes a fraction of the bar's height. An unmapped bar (height 0) is ignored,
    // and the thumb decides whether a press scrolls at all.
    const int len = to_int(app().query({"winfo", "height", bar_}));
    if (len <= 0) return;
    if (auto start = thumb_.press(static_cast<double>(e.y) / len)) scroll_to(*start);
}

void TextBox::on_bar_drag(const Event& e) {
    const int len = to_int(app().query({"winfo", "height", bar_}));
    if (len > 0) scroll_to(thumb_.drag(static_cast<double>(e.y) / len));
}

void TextBox::scroll_to(double fraction) {
    if (exists()) app().exec({text_, "yview", "moveto", std::clamp(fraction, 0.0, 1.0)});
}

void TextBox::draw(int w, int h) {
    if (!exists()) return;
    set_drawn_size(w, h);
    // With canvas_bg() as the backdrop, the frame's corners are blended in C++ and drawn opaque.
    shape_.draw(app(), path(), 0, 0, w, h, app().px(options_.corner_radius), app().px(options_.border_width),
                app().resolve(options_.fg_color), app().resolve(options_.border_color), canvas_bg());
}

void TextBox::insert(const std::string& index, const std::string& text) {
    if (exists()) app().exec({text_, "insert", index, text});
}

void TextBox::delete_text(const std::string& first, const std::string& last) {
    if (!exists()) return;
    // With no last index, Tk deletes the single character at first; get() below likewise returns
    // one character.
    if (last.empty()) app().exec({text_, "delete", first});
    else app().exec({text_, "delete", first, last});
}

std::string TextBox::get(const std::string& first, const std::string& last) const {
    if (!exists()) return {};
    if (last.empty()) return app().query({text_, "get", first});
    return app().query({text_, "get", first, last});
}

std::string TextBox::index(const std::string& i) const {
    return app().query({text_, "index", i});
}

void TextBox::see(const std::string& i) {
    if (exists()) app().exec({text_, "see", i});
}

void TextBox::set_state(const std::string& state) {
    if (state == options_.state) return;
    options_.state = state;
    if (exists()) app().exec({text_, "configure", "-state", state});
}

std::string TextBox::state() const {
    // This reads the state from Tk, not from options_.
    return app().query({text_, "cget", "-state"});
}

void TextBox::set_height(int height) {
    // Sizes are kept in the option's units and turned into pixels only when applied. Before
    // build() the value is only stored and make_canvas uses it. The other side keeps the canvas's
    // current size.
    if (height == options_.height) return;
    options_.height = height;
    if (exists()) set_canvas_size(canvas_width(), app().px(height));
}

void TextBox::set_width(int width) {
    if (width == options_.width) return;
    options_.width = width;
    if (exists()) set_canvas_size(app().px(width), canvas_height());
}

void TextBox::refresh_colors() {
    if (!exists()) return;
    app().exec({path(), "configure", "-background", canvas_bg()});
    const std::string fg = app().resolve(options_.fg_color);
    const std::string text = app().resolve(options_.text_color);
    // The text area takes the box's fill colour so it merges with the frame. The cursor and the
    // selected text use the text colour.
    app().exec({text_, "configure", "-background", fg, "-foreground", text, "-insertbackground", text,
                "-selectbackground", app().resolve(theme::select_bg()), "-selectforeground", text});
    app().exec({bar_, "configure", "-background", fg});
    auto [aw, ah] = drawn_size();
    draw(aw, ah);
    draw_scrollbar();
}

}  // namespace brisvane::tk
