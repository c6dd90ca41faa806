/*
 * Implements the canvas-drawn controls of the widget layer. Each control is a Tk canvas on which
 * rounded shapes, cached images and text items are drawn, with a native Tk entry, text or menu
 * widget as a child of the canvas where editing or a drop-down is needed. Constructors fill unset
 * options from the theme. build() creates the Tk widgets and binds events through weak pointers.
 * layout() or paint() sizes the canvas and then draws. <Configure> handlers pass Tk's real size to
 * redraw_if_resized, and the draw methods record the size they drew at in drawn_w_ and drawn_h_,
 * which BV_ACTUAL_SIZE reuses on later repaints.
 */
#include "ui/toolkit/controls.h"

#include <algorithm>
#include <cmath>

#include "ui/toolkit/theme.h"

namespace brisvane::tk {

namespace {

// One more than the number of newlines: "" gives 1, "a\nb" gives 2, and a trailing newline adds a
// line.
int count_lines(const std::string& text) {
    return 1 + static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Position of text anchored at `anchor` inside the box (l, t, r, b).
std::pair<int, int> anchor_point(const std::string& anchor, int l, int t, int r, int b) {
    // The point starts at the box centre. A 'w' or 'e' in the anchor moves x to an edge; only
    // n/nw/ne or s/sw/se move y, so "w" stays centred vertically. The early return matters because
    // "center" contains an 'e'. Example: "sw" in (4, 0, 96, 30) gives (4, 30).
    int x = (l + r) / 2, y = (t + b) / 2;
    if (anchor == "center" || anchor.empty()) return {x, y};
    if (anchor.find('w') != std::string::npos) x = l;
    if (anchor.find('e') != std::string::npos) x = r;
    if (anchor == "n" || anchor == "nw" || anchor == "ne") y = t;
    if (anchor == "s" || anchor == "sw" || anchor == "se") y = b;
    return {x, y};
}

// Unset and transparent colours both give the fallback; Entry passes its parent's colour, so a
// transparent field takes the colour behind it.
std::string resolve_or(App& app, const Color& c, const std::string& fallback) {
    if (!c.is_set() || c.is_transparent()) return fallback;
    return app.resolve(c);
}

}  // namespace

// ---------------------------------------------------------------- CanvasWidget

Color CanvasWidget::body_color() const {
    // A canvas control reports its parent's body colour, or an unset Color when it has no parent.
    return parent_ ? parent_->body_color() : Color();
}

// The canvas takes its parent's colour, and the shapes drawn on it use this as their corner
// colour, so rounded corners blend into what lies behind.
std::string CanvasWidget::canvas_bg() const {
    return parent_color();
}

void CanvasWidget::make_canvas(int w, int h) {
    // Sizes are clamped to at least 1 pixel. cw_ and ch_ keep the requested size, which
    // set_canvas_size compares against and BV_ACTUAL_SIZE falls back to. With no highlight ring
    // and no border, the whole canvas is drawing area.
    cw_ = std::max(w, 1), ch_ = std::max(h, 1);
    app_->exec({"canvas", path_, "-width", cw_, "-height", ch_, "-highlightthickness", 0, "-borderwidth", 0,
                "-background", canvas_bg()});
    attach();
}

void CanvasWidget::set_canvas_size(int w, int h) {
    w = std::max(w, 1), h = std::max(h, 1);
    // An unchanged size sends nothing, so re-running layout() after a text or font change costs no
    // configure when the size stays the same.
    if (w == cw_ && h == ch_) return;
    cw_ = w, ch_ = h;
    app_->exec({path_, "configure", "-width", w, "-height", h});
}

// The size the widget is drawn at: the real size once Tk has laid it out, else the requested one.
// (Tk reports every size change with <Configure>, which redraws: no need to ask Tk here.)
#define BV_ACTUAL_SIZE(W, H)               \
    int W = drawn_w_ > 0 ? drawn_w_ : cw_; \
    int H = drawn_h_ > 0 ? drawn_h_ : ch_;

// ---------------------------------------------------------------- Label

std::shared_ptr<Label> Label::create(Widget& parent, LabelOptions options) {
    return Maker<Label>::make(parent, std::move(options));
}

Label::Label(Widget& parent, LabelOptions o) : CanvasWidget(parent, "l"), options_(std::move(o)) {
    // An unset background means transparent: the label draws no shape and shows the canvas
    // background, which is the parent's colour.
    if (!options_.fg_color.is_set()) options_.fg_color = Color::transparent();
    if (!options_.text_color.is_set()) options_.text_color = theme::text();
}

void Label::build() {
    font_ = app_->font(options_.font);
    make_canvas(1, 1);
    if (!options_.cursor.empty()) set_cursor(options_.cursor);
    // Tk sends the new size as %w %h in a[1] and a[2]; a call with fewer arguments is ignored.
    bind_own_raw(path_, "<Configure>", "%w %h", [w = weak_from_this()](const std::vector<std::string>& a) {
        if (auto s = std::static_pointer_cast<Label>(w.lock()); s && a.size() >= 3)
            s->redraw_if_resized(to_int(a[1]), to_int(a[2]));
    });
    layout();
}

void Label::layout() {
    if (!exists()) return;
    const int text_w = app_->text_width(font_, options_.text);
    const int text_h = app_->line_height(font_) * count_lines(options_.text);
    const bool has_bg = !options_.fg_color.is_transparent();
    const int r = has_bg ? app_->px(options_.corner_radius) : 0;
    // Width is the larger of the configured width and the text plus padx on both sides, plus the
    // radius when a background is drawn. Example at scale 1: text 120, padx 6, radius 8 gives 140.
    int w = std::max(app_->px(options_.width), text_w + 2 * app_->px(options_.padx) + (r > 0 ? r : 0));
    // A wraplength caps the width but never below the configured one. Example: wraplength 100 with
    // width 0 turns 140 into 100.
    if (options_.wraplength > 0) w = std::max(app_->px(options_.width), std::min(w, app_->px(options_.wraplength)));
    const int h = std::max(app_->px(options_.height), text_h + 2 * app_->px(options_.pady));
    set_canvas_size(w, h);
    // The draw uses Tk's last reported size when one is known, so a label stretched by its
    // geometry manager is not drawn back at the smaller requested size.
    BV_ACTUAL_SIZE(aw, ah)
    draw(aw, ah);
}

void Label::draw(int w, int h) {
    if (!exists()) return;
    drawn_w_ = w, drawn_h_ = h;
    const bool has_bg = !options_.fg_color.is_transparent();
    const int r = app_->px(options_.corner_radius);
    // Corners get canvas_bg so they blend with the parent; a transparent label hides any shape
    // drawn earlier.
    if (has_bg) shape_.draw(*app_, path_, 0, 0, w, h, r, 0, app_->resolve(options_.fg_color), "", canvas_bg());
    else shape_.hide(*app_, path_);
    // With a rounded background the text moves in by half the radius as well, keeping it off the
    // curved corners.
    const int inset_x = app_->px(options_.padx) + (has_bg && r > 0 ? r / 2 : 0);
    const int inset_y = app_->px(options_.pady);
    auto [x, y] = anchor_point(options_.anchor, inset_x, inset_y, w - inset_x, h - inset_y);
    const std::string color = app_->resolve(options_.text_color);
    // Canvas items are created once and afterwards only moved and reconfigured; Tk's item ids are
    // positive, so 0 means "not created yet".
    if (!text_item_) {
        text_item_ = to_int(app_->call({path_, "create", "text", x, y, "-text", options_.text, "-font", font_, "-fill",
                                        color, "-anchor", options_.anchor, "-justify", options_.justify, "-width",
                                        app_->px(options_.wraplength), "-tags", "bv_top bv_text"}));
    } else {
        app_->exec({path_, "coords", text_item_, x, y});
        app_->exec({path_, "itemconfigure", text_item_, "-text", options_.text, "-fill", color, "-font", font_});
    }
}

void Label::set_text(const std::string& text) {
    if (text == options_.text) return;
    options_.text = text;
    layout();
}

// An unset colour restores the theme's text colour. Only the item's fill changes, since a colour
// does not affect the size.
void Label::set_text_color(const Color& color) {
    const Color c = or_default(color, theme::text());
    if (c == options_.text_color) return;
    options_.text_color = c;
    if (exists() && text_item_)
        app_->exec({path_, "itemconfigure", text_item_, "-fill", app_->resolve(options_.text_color)});
}

// An unset colour goes back to transparent. layout() runs again because a background adds its
// radius to the width and to the text inset.
void Label::set_fg_color(const Color& color) {
    const Color c = or_default(color, Color::transparent());
    if (c == options_.fg_color) return;
    options_.fg_color = c;
    layout();
}

// The option is stored even before build(). font_ is resolved only while the Tk widget exists;
// otherwise build() resolves it later from the stored option.
void Label::set_font(const Font& font) {
    if (font == options_.font) return;
    options_.font = font;
    if (!exists()) return;
    font_ = app_->font(font);
    layout();
}

void Label::refresh_colors() {
    if (!exists()) return;
    // The canvas takes the parent's current colour before draw(), which uses canvas_bg for the
    // shape's corners.
    app_->exec({path_, "configure", "-background", canvas_bg()});
    BV_ACTUAL_SIZE(aw, ah)
    draw(aw, ah);
}

// ---------------------------------------------------------------- Button

std::shared_ptr<Button> Button::create(Widget& parent, ButtonOptions options) {
    return Maker<Button>::make(parent, std::move(options));
}

Button::Button(Widget& parent, ButtonOptions o) : CanvasWidget(parent, "b"), options_(std::move(o)) {
    // A negative corner radius picks the theme's radius; each unset colour takes its theme
    // default.
    if (options_.corner_radius < 0) options_.corner_radius = theme::corner_radius;
    if (!options_.fg_color.is_set()) options_.fg_color = theme::button_fg();
    if (!options_.hover_color.is_set()) options_.hover_color = theme::button_hover();
    if (!options_.border_color.is_set()) options_.border_color = theme::button_border();
    if (!options_.text_color.is_set()) options_.text_color = theme::button_text();
    if (!options_.text_color_disabled.is_set()) options_.text_color_disabled = theme::text_disabled();
}

void Button::build() {
    font_ = app_->font(options_.font);
    make_canvas(1, 1);
    set_cursor(options_.cursor.empty() ? "hand2" : options_.cursor);
    bind_own(path_, "<Enter>", weak(&Button::on_enter));
    bind_own(path_, "<Leave>", weak(&Button::on_leave));
    bind_own(path_, "<ButtonPress-1>", weak(&Button::on_press));
    bind_own(path_, "<ButtonRelease-1>", weak(&Button::on_release));
    bind_own_raw(path_, "<Configure>", "%w %h", [w = weak_from_this()](const std::vector<std::string>& a) {
        if (auto s = std::static_pointer_cast<Button>(w.lock()); s && a.size() >= 3)
            s->redraw_if_resized(to_int(a[1]), to_int(a[2]));
    });
    layout();
}

void Button::layout() {
    if (!exists()) return;
    const int text_w = app_->text_width(font_, options_.text);
    const int text_h = app_->line_height(font_) * count_lines(options_.text);
    // The button grows only when its text would not fit with a little room on each side.
    const int pad = app_->px(4) + app_->px(options_.border_width);
    // Example at scale 1: a border of 2 gives pad 6, so text 70 wide needs 82. Height is the text
    // lines plus 4 pixels, or the configured height if larger.
    const int w = std::max(app_->px(options_.width), text_w + 2 * pad);
    const int h = std::max(app_->px(options_.height), text_h + app_->px(4));
    set_canvas_size(w, h);
    BV_ACTUAL_SIZE(aw, ah)
    draw(aw, ah);
}

std::string Button::face_color() const {
    // The hover colour applies only while the pointer is over an enabled button whose hover option
    // is on. A transparent face gives an empty fill string.
    const bool hot = hovered_ && options_.hover && options_.state != "disabled";
    const Color& c = hot ? options_.hover_color : options_.fg_color;
    return c.is_transparent() ? std::string() : app_->resolve(c);
}

void Button::draw(int w, int h) {
    if (!exists()) return;
    drawn_w_ = w, drawn_h_ = h;
    // aw_ and ah_ keep the last drawn size for paint() and for the release hit test.
    aw_ = w, ah_ = h;
    shape_.draw(*app_, path_, 0, 0, w, h, app_->px(options_.corner_radius), app_->px(options_.border_width),
                face_color(), app_->resolve(options_.border_color), canvas_bg());
    // Text keeps clear of the corners: at least 6 logical pixels or half the radius, plus the
    // border. Example at scale 1, radius 20, border 2: max(10, 6) + 2 = 12.
    const int pad = std::max(app_->px(options_.corner_radius) / 2, app_->px(6)) + app_->px(options_.border_width);
    auto [x, y] = anchor_point(options_.anchor, pad, 0, w - pad, h);
    const std::string color =
        app_->resolve(options_.state == "disabled" ? options_.text_color_disabled : options_.text_color);
    if (!text_item_) {
        text_item_ = to_int(app_->call({path_, "create", "text", x, y, "-text", options_.text, "-font", font_, "-fill",
                                        color, "-anchor", options_.anchor, "-tags", "bv_top bv_text"}));
    } else {
        app_->exec({path_, "coords", text_item_, x, y});
        app_->exec({path_, "itemconfigure", text_item_, "-text", options_.text, "-fill", color, "-font", font_});
    }
}

void Button::paint() {
    if (!exists()) return;
    // Before the first draw aw_ is 0, so paint falls back to Tk's reported size or the requested
    // one.
    if (aw_ <= 0) {
        BV_ACTUAL_SIZE(w, h)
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
    pressed_ = false;
    paint();
}

void Button::on_press(const Event&) {
    // A disabled button never arms, so its release invokes nothing.
    pressed_ = options_.state != "disabled";
}

void Button::on_release(const Event& e) {
    const bool was_pressed = pressed_;
    pressed_ = false;
    if (!was_pressed) return;
    // A release is counted only inside the larger of the drawn and requested sizes. Example: on a
    // button 140 wide, a release at x = 150 after dragging is dropped.
    if (e.x < 0 || e.y < 0 || e.x >= std::max(aw_, cw_) || e.y >= std::max(ah_, ch_)) return;
    invoke();
}

void Button::invoke() {
    if (!exists() || options_.state == "disabled" || !options_.command) return;
    // keep stops the widget from being freed while its own command runs, for example a command
    // that destroys the window.
    auto keep = shared_from_this();
    auto command = options_.command;  // the command may replace itself
    command();
}

void Button::set_text(const std::string& text) {
    if (text == options_.text) return;
    options_.text = text;
    layout();
}
// Shared by the colour setters. An unset colour falls back to the theme value, an equal one sends
// nothing, and any other repaints at the last drawn size.
void Button::set_color_option(Color& option, const Color& color, const Color& fallback) {
    const Color c = or_default(color, fallback);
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
    font_ = app_->font(font);
    layout();
}
void Button::set_state(const std::string& state) {
    if (state == options_.state) return;
    options_.state = state;
    // A disabled button shows the arrow cursor; enabling it restores the configured cursor or
    // hand2. paint() then switches the text to the matching colour.
    if (exists()) set_cursor(state == "disabled" ? "arrow" : (options_.cursor.empty() ? "hand2" : options_.cursor));
    paint();
}
void Button::set_command(std::function<void()> command) {
    options_.command = std::move(command);
}

void Button::refresh_colors() {
    if (!exists()) return;
    app_->exec({path_, "configure", "-background", canvas_bg()});
    paint();
}

// ---------------------------------------------------------------- Entry

std::shared_ptr<Entry> Entry::create(Widget& parent, EntryOptions options) {
    return Maker<Entry>::make(parent, std::move(options));
}

Entry::Entry(Widget& parent, EntryOptions o) : CanvasWidget(parent, "e"), options_(std::move(o)) {
    if (options_.corner_radius < 0) options_.corner_radius = theme::corner_radius;
    if (options_.border_width < 0) options_.border_width = 2;
    if (!options_.fg_color.is_set()) options_.fg_color = theme::entry_fg();
    if (!options_.border_color.is_set()) options_.border_color = theme::entry_border();
    if (!options_.text_color.is_set()) options_.text_color = theme::text();
    if (!options_.placeholder_text_color.is_set()) options_.placeholder_text_color = theme::placeholder();
}

void Entry::build() {
    font_ = app_->font(options_.font);
    // The height always fits one text line, the border on both sides and 4 more pixels, even when
    // the configured height is smaller.
    const int h = std::max(app_->px(options_.height),
                           app_->line_height(font_) + 2 * app_->px(options_.border_width) + app_->px(4));
    make_canvas(app_->px(options_.width), h);
    // The Tk entry is a child of the canvas, so it is placed in canvas coordinates and destroyed
    // with the canvas.
    entry_ = path_ + ".in";
    const std::string fg = resolve_or(*app_, options_.fg_color, parent_color());
    app_->exec({"entry", entry_, "-borderwidth", 0, "-highlightthickness", 0, "-relief", "flat", "-font", font_,
                "-background", fg, "-justify", options_.justify, "-show", options_.show, "-state", options_.state});
    // Example at scale 1, radius 6, border 2: pad = 2 + max(6, 3) = 8, so a field 200 wide holds
    // an entry 184 wide, starting at x = 8 and centred vertically.
    const int pad = app_->px(options_.border_width) + std::max(app_->px(6), app_->px(options_.corner_radius) / 2);
    app_->exec({"place", entry_, "-x", pad, "-rely", 0.5, "-anchor", "w", "-relwidth", 1, "-width", -2 * pad});
    add_own_tag(entry_);
    // Focus drives the placeholder: focusing clears it, and leaving restores it when the field is
    // still empty.
    bind_own(entry_, "<FocusIn>", [w = weak_from_this()](const Event&) {
        if (auto s = std::static_pointer_cast<Entry>(w.lock())) s->hide_placeholder();
    });
    bind_own(entry_, "<FocusOut>", [w = weak_from_this()](const Event&) {
        if (auto s = std::static_pointer_cast<Entry>(w.lock())) s->show_placeholder();
    });
    // A click on the rounded edge focuses the field.
    bind_own(path_, "<ButtonPress-1>", [w = weak_from_this()](const Event&) {
        if (auto s = std::static_pointer_cast<Entry>(w.lock())) s->focus_set();
    });
    bind_own_raw(path_, "<Configure>", "%w %h", [w = weak_from_this()](const std::vector<std::string>& a) {
        if (auto s = std::static_pointer_cast<Entry>(w.lock()); s && a.size() >= 3)
            s->redraw_if_resized(to_int(a[1]), to_int(a[2]));
    });
    set_cursor("xterm");
    refresh_colors();
    // The placeholder is inserted only if the field is empty and does not have the focus.
    show_placeholder();
}

void Entry::draw(int w, int h) {
    if (!exists()) return;
    drawn_w_ = w, drawn_h_ = h;
    const std::string fill = options_.fg_color.is_transparent() ? std::string() : app_->resolve(options_.fg_color);
    shape_.draw(*app_, path_, 0, 0, w, h, app_->px(options_.corner_radius), app_->px(options_.border_width), fill,
                app_->resolve(options_.border_color), canvas_bg());
}

void Entry::show_placeholder() {
    // The placeholder is real text in the entry, drawn in the placeholder colour with -show
    // cleared so a masked field still shows it. placeholder_shown_ makes get() return "" and
    // delete_text() do nothing while it is up.
    if (!exists() || placeholder_shown_ || options_.placeholder_text.empty()) return;
    if (!app_->query({entry_, "get"}).empty()) return;
    if (app_->query({"focus"}) == entry_) return;
    placeholder_shown_ = true;
    const std::string state = options_.state;
    // A disabled or readonly Tk entry refuses insert and delete, so the state is opened to normal
    // for the change and then restored.
    if (state != "normal") app_->exec({entry_, "configure", "-state", "normal"});
    app_->exec({entry_, "configure", "-show", "", "-foreground", app_->resolve(options_.placeholder_text_color)});
    app_->exec({entry_, "insert", 0, options_.placeholder_text});
    if (state != "normal") app_->exec({entry_, "configure", "-state", state});
}

void Entry::hide_placeholder() {
    if (!exists() || !placeholder_shown_) return;
    placeholder_shown_ = false;
    const std::string state = options_.state;
    if (state != "normal") app_->exec({entry_, "configure", "-state", "normal"});
    // Hiding removes the whole contents, which at this point are only the placeholder, then
    // restores the -show mask and the text colour.
    app_->exec({entry_, "delete", 0, "end"});
    app_->exec({entry_, "configure", "-show", options_.show, "-foreground", app_->resolve(options_.text_color)});
    if (state != "normal") app_->exec({entry_, "configure", "-state", state});
}

std::string Entry::get() const {
    if (!exists() || placeholder_shown_) return {};
    return app_->query({entry_, "get"});
}

void Entry::insert(int index, const std::string& text) {
    if (!exists()) return;
    // The placeholder is removed first, so new text is not added to it. A negative index appends
    // at the end.
    hide_placeholder();
    if (index < 0) app_->exec({entry_, "insert", "end", text});
    else app_->exec({entry_, "insert", index, text});
}

void Entry::delete_text(int first, int last) {
    if (!exists() || placeholder_shown_) return;
    // A negative last deletes to the end. If that empties an unfocused field, the placeholder
    // comes back.
    if (last < 0) app_->exec({entry_, "delete", first, "end"});
    else app_->exec({entry_, "delete", first, last});
    show_placeholder();
}

void Entry::set_placeholder_text(const std::string& text) {
    if (text == options_.placeholder_text) return;
    // A shown placeholder is removed and the new text shown in its place. Otherwise the new text
    // appears only if the field is empty and unfocused.
    if (placeholder_shown_) {
        hide_placeholder();
        options_.placeholder_text = text;
        show_placeholder();
    } else {
        options_.placeholder_text = text;
        show_placeholder();
    }
}

void Entry::set_state(const std::string& state) {
    if (state == options_.state) return;
    options_.state = state;
    // The placeholder routines open and restore the state themselves, so a placeholder stays in
    // place across state changes.
    if (exists()) app_->exec({entry_, "configure", "-state", state});
}

void Entry::set_show(const std::string& show) {
    if (show == options_.show) return;
    options_.show = show;
    // While the placeholder shows, -show stays cleared; hide_placeholder() applies the stored mask
    // later.
    if (exists() && !placeholder_shown_) app_->exec({entry_, "configure", "-show", show});
}

void Entry::refresh_colors() {
    if (!exists()) return;
    app_->exec({path_, "configure", "-background", canvas_bg()});
    const std::string fg = resolve_or(*app_, options_.fg_color, parent_color());
    const std::string text = app_->resolve(options_.text_color);
    // The disabled and readonly backgrounds get the same colour as the normal one, so the field
    // looks alike in every state. The foreground follows whichever of the text and the placeholder
    // is showing.
    app_->exec({entry_, "configure", "-background", fg, "-disabledbackground", fg, "-readonlybackground", fg,
                "-foreground", placeholder_shown_ ? app_->resolve(options_.placeholder_text_color) : text,
                "-disabledforeground", app_->resolve(theme::placeholder()), "-insertbackground", text,
                "-selectbackground", app_->resolve(theme::select_bg()), "-selectforeground", text});
    BV_ACTUAL_SIZE(aw, ah)
    draw(aw, ah);
}

// ---------------------------------------------------------------- Slider

std::shared_ptr<Slider> Slider::create(Widget& parent, SliderOptions options) {
    return Maker<Slider>::make(parent, std::move(options));
}

Slider::Slider(Widget& parent, SliderOptions o) : CanvasWidget(parent, "sl"), options_(std::move(o)) {
    if (!options_.fg_color.is_set()) options_.fg_color = theme::slider_fg();
    if (!options_.progress_color.is_set()) options_.progress_color = theme::slider_progress();
    if (!options_.button_color.is_set()) options_.button_color = theme::slider_button();
    if (!options_.button_hover_color.is_set()) options_.button_hover_color = theme::slider_button_hover();
    // find_decimal_grid() must run first, because snap() reads the grid it stores. The start value
    // is the snapped midpoint: 0 to 10 in 4 steps gives 5.
    find_decimal_grid();
    value_ = snap((options_.from + options_.to) / 2);
}

void Slider::build() {
    make_canvas(app_->px(options_.width), app_->px(options_.height));
    set_cursor("hand2");
    bind_own(path_, "<ButtonPress-1>", weak(&Slider::on_pointer));
    bind_own(path_, "<B1-Motion>", weak(&Slider::on_pointer));
    bind_own(path_, "<Enter>", weak(&Slider::on_enter));
    bind_own(path_, "<Leave>", weak(&Slider::on_leave));
    bind_own_raw(path_, "<Configure>", "%w %h", [w = weak_from_this()](const std::vector<std::string>& a) {
        if (auto s = std::static_pointer_cast<Slider>(w.lock()); s && a.size() >= 3)
            s->redraw_if_resized(to_int(a[1]), to_int(a[2]));
    });
    paint();
}

void Slider::find_decimal_grid() {
    // The smallest power of ten (up to 10^9) in which `from`, `to` and the step are whole numbers.
    const int n = options_.number_of_steps;
    if (n <= 0 || options_.to == options_.from) return;
    double scale = 1;
    // Tries scales 1, 10, ... up to 10^9. A scale fits when both ends are whole within a relative
    // tolerance and the step count divides their difference. Example: 0.5 to 2 in 3 steps fails at
    // 1 but fits at 10, giving ends 5 and 20 and a step of 5.
    for (int d = 0; d <= 9; ++d, scale *= 10) {
        const double f = options_.from * scale, t = options_.to * scale;
        const double fw = std::round(f), tw = std::round(t);
        const double tolerance = 1e-9 * std::max({1.0, std::abs(f), std::abs(t)});
        if (std::abs(f - fw) > tolerance || std::abs(t - tw) > tolerance) continue;
        // The grid is used only while the scaled ends stay below 2^52 in magnitude. When no scale
        // fits, nothing is stored and snap() uses the plain formula.
        if (std::abs(tw) >= 0x1p52 || std::abs(fw) >= 0x1p52 || std::fmod(tw - fw, n) != 0) continue;
        grid_scale_ = scale;
        grid_from_ = fw;
        grid_step_ = (tw - fw) / n;
        return;
    }
}

double Slider::snap(double v) const {
    // The value is clamped to the range whichever way from and to run. Zero or negative steps, or
    // an empty range, leave the clamped value as it is.
    const double lo = std::min(options_.from, options_.to), hi = std::max(options_.from, options_.to);
    v = std::clamp(v, lo, hi);
    const int n = options_.number_of_steps;
    if (n <= 0 || options_.to == options_.from) return v;
    // Example: 0 to 10 in 4 steps, v = 6: k = round(2.4) = 2, and the grid gives (0 + 2 * 25) / 10
    // = 5.
    const double k = std::round((v - options_.from) / (options_.to - options_.from) * n);
    // On a decimal grid the step's value is a whole number of 10^-d, divided once: the double
    // nearest to the decimal, the same that the decimal's own text reads as (73 / 10 is 7.3,
    // where 73 * 0.1 is 7.300000000000001).
    if (grid_scale_ > 0) return std::clamp((grid_from_ + k * grid_step_) / grid_scale_, lo, hi);
    // The final clamp keeps rounding in the division from landing just past either end.
    return std::clamp(options_.from + k * (options_.to - options_.from) / n, lo, hi);
}

void Slider::paint() {
    if (!exists()) return;
    BV_ACTUAL_SIZE(w, h)
    draw(w, h);
}

void Slider::draw(int w, int h) {
    if (!exists()) return;
    drawn_w_ = w, drawn_h_ = h;
    aw_ = w, ah_ = h;
    // The knob is a circle as tall as the canvas. Half its size is kept clear at each end, so at
    // either extreme it stays inside the canvas.
    const int knob = h;
    const int pad = knob / 2;
    // The track is 3/8 of the height, at least 4 pixels, centred vertically.
    const int track_h = std::max(4, h * 3 / 8);
    const int ty = (h - track_h) / 2;
    const double frac = options_.to == options_.from ? 0 : (value_ - options_.from) / (options_.to - options_.from);
    // Example: w 200, h 20, value halfway: pad 10, kx = 10 + lround(0.5 * 180) = 100.
    const int kx = pad + static_cast<int>(std::lround(frac * std::max(0, w - 2 * pad)));
    const std::string track = app_->resolve(options_.fg_color);
    track_.draw(*app_, path_, pad / 2, ty, std::max(0, w - pad), track_h, track_h / 2, 0, track, "", canvas_bg());
    // The progress part runs from the track's start to the knob centre, at least track_h wide so
    // both rounded ends stay round; its corners blend into the track colour.
    if (kx - pad / 2 > 0)
        progress_.draw(*app_, path_, pad / 2, ty, std::max(track_h, kx - pad / 2), track_h, track_h / 2, 0,
                       app_->resolve(options_.progress_color), "", track);
    else progress_.hide(*app_, path_);
    const std::string color = app_->resolve(hovered_ ? options_.button_hover_color : options_.button_color);
    // The image key holds the size and the colour, so hovering selects a different image rather
    // than redrawing one in place.
    const std::string& image = app_->photo("knob|" + std::to_string(knob) + "|" + color, [&] {
        return render_rounded_rect(knob, knob, knob / 2, 0, app_->rgb(color), Rgb{});
    });
    if (!knob_item_) {
        knob_item_ = to_int(
            app_->call({path_, "create", "image", kx, h / 2, "-image", image, "-anchor", "center", "-tags", "bv_top"}));
    } else {
        app_->exec({path_, "coords", knob_item_, kx, h / 2});
        app_->exec({path_, "itemconfigure", knob_item_, "-image", image});
    }
}

void Slider::on_pointer(const Event& e) {
    if (options_.state == "disabled") return;
    const int w = aw_ > 0 ? aw_ : cw_;
    const int pad = (ah_ > 0 ? ah_ : ch_) / 2;
    // The pointer x maps to a fraction using the same padding as draw(), clamped to 0..1, so
    // dragging past an end pins the value there. The command runs on every press and motion event.
    const double frac = std::clamp(static_cast<double>(e.x - pad) / std::max(1, w - 2 * pad), 0.0, 1.0);
    value_ = snap(options_.from + frac * (options_.to - options_.from));
    paint();
    if (options_.command) {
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
    // A change from the program is snapped and runs no command; if the snapped value is unchanged,
    // nothing is redrawn.
    const double v = snap(value);
    if (v == value_) return;
    value_ = v;
    paint();
}

void Slider::set_command(std::function<void(double)> command) {
    options_.command = std::move(command);
}

void Slider::refresh_colors() {
    if (!exists()) return;
    app_->exec({path_, "configure", "-background", canvas_bg()});
    paint();
}

// ---------------------------------------------------------------- OptionMenu

std::shared_ptr<OptionMenu> OptionMenu::create(Widget& parent, OptionMenuOptions options) {
    return Maker<OptionMenu>::make(parent, std::move(options));
}

OptionMenu::OptionMenu(Widget& parent, OptionMenuOptions o) : CanvasWidget(parent, "om"), options_(std::move(o)) {
    if (options_.corner_radius < 0) options_.corner_radius = theme::corner_radius;
    if (!options_.fg_color.is_set()) options_.fg_color = theme::menu_fg();
    if (!options_.button_color.is_set()) options_.button_color = theme::menu_button();
    if (!options_.button_hover_color.is_set()) options_.button_hover_color = theme::menu_button_hover();
    if (!options_.text_color.is_set()) options_.text_color = theme::button_text();
    if (!options_.dropdown_fg_color.is_set()) options_.dropdown_fg_color = theme::dropdown_fg();
    if (!options_.dropdown_hover_color.is_set()) options_.dropdown_hover_color = theme::dropdown_hover();
    if (!options_.dropdown_text_color.is_set()) options_.dropdown_text_color = theme::text();
    // The first value is the initial selection; with no values, value_ keeps its default.
    if (!options_.values.empty()) value_ = options_.values.front();
}

void OptionMenu::build() {
    font_ = app_->font(options_.font);
    // The height always fits one line of the font plus 4 pixels.
    const int h = std::max(app_->px(options_.height), app_->line_height(font_) + app_->px(4));
    make_canvas(app_->px(options_.width), h);
    set_cursor("hand2");
    menu_ = path_ + ".menu";
    app_->exec({"menu", menu_, "-tearoff", 0, "-borderwidth", 1, "-activeborderwidth", 0, "-relief", "flat", "-font",
                app_->font(options_.dropdown_font)});
    // One handler serves every entry: each menu command appends its index, which arrives in a[1],
    // and choose() checks that it is in range.
    choose_handler_ = add_handler([w = weak_from_this()](const std::vector<std::string>& a) {
        if (auto s = std::static_pointer_cast<OptionMenu>(w.lock()); s && a.size() >= 2) s->choose(to_int(a[1]));
    });
    rebuild_menu();
    bind_own(path_, "<Enter>", [w = weak_from_this()](const Event&) {
        if (auto s = std::static_pointer_cast<OptionMenu>(w.lock())) s->hovered_ = true, s->paint();
    });
    bind_own(path_, "<Leave>", [w = weak_from_this()](const Event&) {
        if (auto s = std::static_pointer_cast<OptionMenu>(w.lock())) s->hovered_ = false, s->paint();
    });
    bind_own(path_, "<ButtonPress-1>", [w = weak_from_this()](const Event&) {
        if (auto s = std::static_pointer_cast<OptionMenu>(w.lock())) s->open_dropdown();
    });
    bind_own_raw(path_, "<Configure>", "%w %h", [w = weak_from_this()](const std::vector<std::string>& a) {
        if (auto s = std::static_pointer_cast<OptionMenu>(w.lock()); s && a.size() >= 3)
            s->redraw_if_resized(to_int(a[1]), to_int(a[2]));
    });
    refresh_colors();
}

void OptionMenu::rebuild_menu() {
    // The menu is cleared and refilled in list order, so each entry's index matches its position
    // in options_.values.
    app_->exec({menu_, "delete", 0, "end"});
    for (std::size_t i = 0; i < options_.values.size(); ++i) {
        app_->exec({menu_, "add", "command", "-label", options_.values[i], "-command",
                    handler_command(choose_handler_) + " " + std::to_string(i)});
    }
}

void OptionMenu::paint() {
    if (!exists()) return;
    BV_ACTUAL_SIZE(w, h)
    draw(w, h);
}

void OptionMenu::draw(int w, int h) {
    if (!exists()) return;
    drawn_w_ = w, drawn_h_ = h;
    const int r = app_->px(options_.corner_radius);
    const int button_w = h;
    // The button is a square as wide as the canvas is tall, at the right; divider is where it
    // begins, but never left of the radius.
    const int divider = std::max(r, w - button_w);
    const std::string face = app_->resolve(options_.fg_color);
    const std::string button = app_->resolve(hovered_ ? options_.button_hover_color : options_.button_color);
    button_.draw(*app_, path_, 0, 0, w, h, r, 0, button, "", canvas_bg());
    // The face is drawn as far as divider + r with rounded ends. The rectangle below covers its
    // right-hand curve, giving a straight edge against the button.
    face_.draw(*app_, path_, 0, 0, std::min(w, divider + r), h, r, 0, face, "", button);
    if (!square_item_) {
        square_item_ = to_int(app_->call(
            {path_, "create", "rectangle", divider, 0, divider + r, h, "-fill", face, "-outline", "", "-width", 0}));
        try {
            // Items tagged bv_top are raised back above the new rectangle; a TclError from the
            // raise is ignored, and drawing goes on.
            app_->exec({path_, "raise", "bv_top"});
        } catch (const TclError&) {}
    } else {
        app_->exec({path_, "coords", square_item_, divider, 0, divider + r, h});
        app_->exec({path_, "itemconfigure", square_item_, "-fill", face});
    }
    const std::string text_color = app_->resolve(options_.text_color);
    // The text area runs from pad to the divider, so long values do not run under the chevron.
    const int pad = std::max(app_->px(8), r);
    auto [x, y] = anchor_point(options_.anchor, pad, 0, divider, h);
    if (!text_item_) {
        text_item_ = to_int(app_->call({path_, "create", "text", x, y, "-text", value_, "-font", font_, "-fill",
                                        text_color, "-anchor", options_.anchor, "-tags", "bv_top bv_text"}));
    } else {
        app_->exec({path_, "coords", text_item_, x, y});
        app_->exec({path_, "itemconfigure", text_item_, "-text", value_, "-fill", text_color});
    }
    // The drop-down chevron, anti-aliased.
    const int cw = std::max(8, app_->px(10)), chh = std::max(5, app_->px(6));
    const std::string& chevron = app_->photo("chevron|" + std::to_string(cw) + "|" + text_color, [&] {
        RgbaImage img(cw, chh);
        const double t = std::max(1.6, cw / 6.0);
        // The points are inset by half the stroke, so the line's ends stay inside the image.
        draw_polyline(img, {{t / 2, t / 2}, {cw / 2.0, chh - t / 2}, {cw - t / 2, t / 2}}, t, app_->rgb(text_color));
        return img;
    });
    // The chevron is centred between the middle of the squared strip and the right edge. Example:
    // w 140, r 6, divider 112: 115 + 12 = 127.
    const int ax = divider + r / 2 + (w - divider - r / 2) / 2;
    if (!arrow_item_) {
        arrow_item_ = to_int(app_->call(
            {path_, "create", "image", ax, h / 2, "-image", chevron, "-anchor", "center", "-tags", "bv_top"}));
    } else {
        app_->exec({path_, "coords", arrow_item_, ax, h / 2});
        app_->exec({path_, "itemconfigure", arrow_item_, "-image", chevron});
    }
}

void OptionMenu::open_dropdown() {
    if (!exists() || options_.state == "disabled" || options_.values.empty()) return;
    const int x = root_x();
    // The menu opens at screen coordinates just below the widget: its left edge, its bottom plus 2
    // logical pixels.
    const int y = root_y() + height() + app_->px(2);
    app_->exec({"tk_popup", menu_, x, y});
}

void OptionMenu::choose(int index) {
    // An index outside the current list is ignored, so an entry from an older list cannot select
    // past the end.
    if (!exists() || index < 0 || index >= static_cast<int>(options_.values.size())) return;
    value_ = options_.values[index];
    paint();
    if (options_.command) {
        auto keep = shared_from_this();
        auto command = options_.command;
        command(value_);
    }
}

void OptionMenu::set(const std::string& value) {
    // The value need not be in the list, and setting it runs no command.
    if (value == value_) return;
    value_ = value;
    paint();
}

void OptionMenu::set_values(std::vector<std::string> values) {
    if (values == options_.values) return;
    options_.values = std::move(values);
    // The menu is rebuilt but the shown value is kept as it is.
    if (exists()) rebuild_menu();
}

void OptionMenu::refresh_colors() {
    if (!exists()) return;
    app_->exec({path_, "configure", "-background", canvas_bg()});
    // The menu colours come from the dropdown options; the active entry keeps the text colour on
    // the hover background.
    const std::string bg = app_->resolve(options_.dropdown_fg_color);
    const std::string fg = app_->resolve(options_.dropdown_text_color);
    app_->exec({menu_, "configure", "-background", bg, "-foreground", fg, "-activebackground",
                app_->resolve(options_.dropdown_hover_color), "-activeforeground", fg});
    paint();
}

// ---------------------------------------------------------------- CheckBox

std::shared_ptr<CheckBox> CheckBox::create(Widget& parent, CheckBoxOptions options) {
    return Maker<CheckBox>::make(parent, std::move(options));
}

CheckBox::CheckBox(Widget& parent, CheckBoxOptions o) : CanvasWidget(parent, "cb"), options_(std::move(o)) {
    // A negative radius picks the theme's radius and a negative border width gives 3; each unset
    // colour takes its theme default.
    if (options_.corner_radius < 0) options_.corner_radius = theme::corner_radius;
    if (options_.border_width < 0) options_.border_width = 3;
    if (!options_.fg_color.is_set()) options_.fg_color = theme::check_fg();
    if (!options_.hover_color.is_set()) options_.hover_color = theme::check_hover();
    if (!options_.border_color.is_set()) options_.border_color = theme::check_border();
    if (!options_.checkmark_color.is_set()) options_.checkmark_color = theme::checkmark();
    if (!options_.text_color.is_set()) options_.text_color = theme::text();
}

void CheckBox::build() {
    font_ = app_->font(options_.font);
    make_canvas(1, 1);
    set_cursor("hand2");
    bind_own(path_, "<Enter>", [w = weak_from_this()](const Event&) {
        if (auto s = std::static_pointer_cast<CheckBox>(w.lock())) s->hovered_ = true, s->paint();
    });
    bind_own(path_, "<Leave>", [w = weak_from_this()](const Event&) {
        // Leaving clears both hover and the armed click, so a release outside the box does not
        // toggle.
        if (auto s = std::static_pointer_cast<CheckBox>(w.lock())) s->hovered_ = false, s->pressed_ = false, s->paint();
    });
    bind_own(path_, "<ButtonPress-1>", [w = weak_from_this()](const Event&) {
        if (auto s = std::static_pointer_cast<CheckBox>(w.lock())) s->pressed_ = true;
    });
    bind_own(path_, "<ButtonRelease-1>", [w = weak_from_this()](const Event&) {
        auto s = std::static_pointer_cast<CheckBox>(w.lock());
        // Only a release after an armed press toggles; s is null once the widget is gone.
        if (!s || !s->pressed_) return;
        s->pressed_ = false;
        s->toggle();
    });
    layout();
}

void CheckBox::layout() {
    if (!exists()) return;
    const int bw = app_->px(options_.checkbox_width), bh = app_->px(options_.checkbox_height);
    const int text_w = app_->text_width(font_, options_.text);
    // Example at scale 1: box 24, text 60: 24 + 8 + 60 = 92; a default width of 100 wins.
    const int w = std::max(app_->px(options_.width), bw + (options_.text.empty() ? 0 : app_->px(8) + text_w));
    const int h = std::max({app_->px(options_.height), bh, app_->line_height(font_) * count_lines(options_.text)});
    set_canvas_size(w, h);
    paint();
}

void CheckBox::paint() {
    if (!exists()) return;
    const int bw = app_->px(options_.checkbox_width), bh = app_->px(options_.checkbox_height);
    const int r = app_->px(options_.corner_radius), border = app_->px(options_.border_width);
    const bool hot = hovered_ && options_.state != "disabled";
    // Unchecked means no fill and a ring in the border or hover colour; checked uses the fill for
    // the ring as well.
    const std::string fill = checked_ ? app_->resolve(hot ? options_.hover_color : options_.fg_color) : std::string();
    const std::string ring = checked_ ? fill : app_->resolve(hot ? options_.hover_color : options_.border_color);
    const std::string mark = app_->resolve(options_.checkmark_color);
    // The key covers every input of the drawing below, including the mark colour only when
    // checked.
    const std::string key = "check|" + std::to_string(bw) + "x" + std::to_string(bh) + "|" + std::to_string(r) + "|" +
                            std::to_string(border) + "|" + fill + "|" + ring + "|" + (checked_ ? mark : "");
    const std::string& image = app_->photo(key, [&] {
        std::optional<Rgb> f;
        if (!fill.empty()) f = app_->rgb(fill);
        RgbaImage img = render_rounded_rect(bw, bh, r, border, f, app_->rgb(ring));
        if (checked_) {
            const double t = std::max(2.0, bw / 8.0);
            draw_polyline(img, {{bw * 0.27, bh * 0.52}, {bw * 0.43, bh * 0.68}, {bw * 0.74, bh * 0.34}}, t,
                          app_->rgb(mark));
        }
        return img;
    });
    // Both items are anchored west at half the requested canvas height.
    const int y = ch_ / 2;
    if (!box_item_) {
        box_item_ = to_int(app_->call({path_, "create", "image", 0, y, "-image", image, "-anchor", "w"}));
    } else {
        app_->exec({path_, "coords", box_item_, 0, y});
        app_->exec({path_, "itemconfigure", box_item_, "-image", image});
    }
    const std::string color =
        app_->resolve(options_.state == "disabled" ? theme::text_disabled() : options_.text_color);
    if (!text_item_) {
        text_item_ = to_int(app_->call({path_, "create", "text", bw + app_->px(8), y, "-text", options_.text, "-font",
                                        font_, "-fill", color, "-anchor", "w", "-tags", "bv_top bv_text"}));
    } else {
        app_->exec({path_, "coords", text_item_, bw + app_->px(8), y});
        app_->exec({path_, "itemconfigure", text_item_, "-text", options_.text, "-fill", color, "-font", font_});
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
    if (!exists() || options_.state == "disabled") return;
    checked_ = !checked_;
    paint();
    if (options_.command) {
        auto keep = shared_from_this();
        // The command is copied and the widget kept alive, so a command that replaces itself or
        // destroys the box still finishes.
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
    app_->exec({path_, "configure", "-background", canvas_bg()});
    paint();
}

// ---------------------------------------------------------------- TextBox

std::shared_ptr<TextBox> TextBox::create(Widget& parent, TextBoxOptions options) {
    return Maker<TextBox>::make(parent, std::move(options));
}

TextBox::TextBox(Widget& parent, TextBoxOptions o) : CanvasWidget(parent, "tb"), options_(std::move(o)) {
    if (options_.corner_radius < 0) options_.corner_radius = theme::corner_radius;
    if (!options_.fg_color.is_set()) options_.fg_color = theme::textbox_fg();
    if (!options_.border_color.is_set()) options_.border_color = theme::entry_border();
    if (!options_.text_color.is_set()) options_.text_color = theme::text();
}

void TextBox::build() {
    font_ = app_->font(options_.font);
    make_canvas(app_->px(options_.width), app_->px(options_.height));
    text_ = path_ + ".text";
    // A Tk text widget inside the canvas. Its 1-by-1 character size leaves the real sizing to the
    // place call below, and undo is off.
    app_->exec(
        {"text",    text_,   "-borderwidth", 0,       "-highlightthickness", 0,       "-relief",   "flat",   "-font",
         font_,     "-wrap", options_.wrap,  "-padx", app_->px(2),           "-pady", app_->px(2), "-width", 1,
         "-height", 1,       "-undo",        0});
    const int pad =
        app_->px(options_.border_width) + app_->px(options_.border_spacing) + app_->px(options_.corner_radius) / 3;
    app_->exec({"place", text_, "-x", pad, "-y", pad, "-relwidth", 1, "-width", -2 * pad, "-relheight", 1, "-height",
                -2 * pad});
    add_own_tag(text_);
    bind_own_raw(path_, "<Configure>", "%w %h", [w = weak_from_this()](const std::vector<std::string>& a) {
        if (auto s = std::static_pointer_cast<TextBox>(w.lock()); s && a.size() >= 3)
            s->redraw_if_resized(to_int(a[1]), to_int(a[2]));
    });
    app_->exec({text_, "configure", "-state", options_.state});
    refresh_colors();
}

void TextBox::draw(int w, int h) {
    if (!exists()) return;
    drawn_w_ = w, drawn_h_ = h;
    shape_.draw(*app_, path_, 0, 0, w, h, app_->px(options_.corner_radius), app_->px(options_.border_width),
                app_->resolve(options_.fg_color), app_->resolve(options_.border_color), canvas_bg());
}

void TextBox::insert(const std::string& index, const std::string& text) {
    // Indexes are Tk text indexes such as "1.0" or "end".
    if (exists()) app_->exec({text_, "insert", index, text});
}

void TextBox::delete_text(const std::string& first, const std::string& last) {
    if (!exists()) return;
    // An empty last deletes the single character at first.
    if (last.empty()) app_->exec({text_, "delete", first});
    else app_->exec({text_, "delete", first, last});
}

std::string TextBox::get(const std::string& first, const std::string& last) const {
    if (!exists()) return {};
    // An empty last returns just the character at first.
    if (last.empty()) return app_->query({text_, "get", first});
    return app_->query({text_, "get", first, last});
}

std::string TextBox::index(const std::string& i) const {
    return app_->query({text_, "index", i});
}

void TextBox::see(const std::string& i) {
    if (exists()) app_->exec({text_, "see", i});
}

void TextBox::set_state(const std::string& state) {
    if (state == options_.state) return;
    options_.state = state;
    if (exists()) app_->exec({text_, "configure", "-state", state});
}

std::string TextBox::state() const {
    return app_->query({text_, "cget", "-state"});
}

void TextBox::set_height(int height) {
    if (height == options_.height) return;
    options_.height = height;
    // The width keeps its current pixel value; only the height is converted from logical units.
    if (exists()) set_canvas_size(cw_, app_->px(height));
}

void TextBox::set_width(int width) {
    if (width == options_.width) return;
    options_.width = width;
    if (exists()) set_canvas_size(app_->px(width), ch_);
}

void TextBox::refresh_colors() {
    if (!exists()) return;
    app_->exec({path_, "configure", "-background", canvas_bg()});
    const std::string fg = app_->resolve(options_.fg_color);
    const std::string text = app_->resolve(options_.text_color);
    // The cursor and the selected text take the text colour, so they stay visible on the chosen
    // background.
    app_->exec({text_, "configure", "-background", fg, "-foreground", text, "-insertbackground", text,
                "-selectbackground", app_->resolve(theme::select_bg()), "-selectforeground", text});
    BV_ACTUAL_SIZE(aw, ah)
    draw(aw, ah);
}

// ---------------------------------------------------------------- ProgressBar

std::shared_ptr<ProgressBar> ProgressBar::create(Widget& parent, ProgressBarOptions options) {
    return Maker<ProgressBar>::make(parent, std::move(options));
}

ProgressBar::ProgressBar(Widget& parent, ProgressBarOptions o) : CanvasWidget(parent, "pb"), options_(std::move(o)) {
    if (!options_.fg_color.is_set()) options_.fg_color = theme::progress_fg();
    if (!options_.progress_color.is_set()) options_.progress_color = theme::progress_bar();
    if (!options_.border_color.is_set()) options_.border_color = theme::entry_border();
}

void ProgressBar::build() {
    make_canvas(app_->px(options_.width), app_->px(options_.height));
    bind_own_raw(path_, "<Configure>", "%w %h", [w = weak_from_this()](const std::vector<std::string>& a) {
        if (auto s = std::static_pointer_cast<ProgressBar>(w.lock()); s && a.size() >= 3)
            s->redraw_if_resized(to_int(a[1]), to_int(a[2]));
    });
    paint();
}

void ProgressBar::paint() {
    if (!exists()) return;
    BV_ACTUAL_SIZE(w, h)
    draw(w, h);
}

void ProgressBar::draw(int w, int h) {
    if (!exists()) return;
    drawn_w_ = w, drawn_h_ = h;
    aw_ = w, ah_ = h;
    // A negative radius means fully round ends: half the height in pixels.
    const int r = options_.corner_radius < 0 ? h / 2 : app_->px(options_.corner_radius);
    const int bw = app_->px(options_.border_width);
    const std::string track = app_->resolve(options_.fg_color);
    track_.draw(*app_, path_, 0, 0, w, h, r, bw, track, app_->resolve(options_.border_color), canvas_bg());
    const int inner_w = w - 2 * bw, inner_h = h - 2 * bw;
    // A zero value, or no room inside the border, hides the bar and leaves only the track.
    if (value_ <= 0 || inner_w <= 0) {
        bar_.hide(*app_, path_);
        return;
    }
    // The bar is at least as wide as it is tall, so its rounded end keeps its shape. Example:
    // inner 196 by 16, value 0.05 gives lround(9.8) = 10, raised to 16.
    const int pw = std::max(std::min(inner_h, inner_w), static_cast<int>(std::lround(value_ * inner_w)));
    // The inner radius shrinks by the border; the corners blend into the track, or into the canvas
    // colour when the track has no colour.
    bar_.draw(*app_, path_, bw, bw, pw, inner_h, std::max(0, r - bw), 0, app_->resolve(options_.progress_color), "",
              track.empty() ? canvas_bg() : track);
}

void ProgressBar::set(double value) {
    // Values are clamped to 0..1. The bar redraws at the last drawn size when one is known, and
    // otherwise through paint().
    const double v = std::clamp(value, 0.0, 1.0);
    if (v == value_) return;
    value_ = v;
    if (exists()) {
        if (aw_ > 0) draw(aw_, ah_);
        else paint();
    }
}

void ProgressBar::set_progress_color(const Color& color) {
    // An unset colour restores the theme's bar colour; an equal one sends nothing.
    const Color c = or_default(color, theme::progress_bar());
    if (c == options_.progress_color) return;
    options_.progress_color = c;
    paint();
}

void ProgressBar::refresh_colors() {
    if (!exists()) return;
    app_->exec({path_, "configure", "-background", canvas_bg()});
    paint();
}

}  // namespace brisvane::tk
