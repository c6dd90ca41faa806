/*
 * A one-line text field: a native entry widget placed inside a canvas that draws the rounded frame
 * around it, with the placeholder written into the entry itself as ordinary text. The constructor
 * fills unset options from the theme, and build creates the canvas and the entry and binds focus
 * changes to showing or hiding the placeholder. The shared flag placeholder_shown_ tells every
 * other method whether the entry's text is real. While it is set, get returns "" and delete_text
 * does nothing, while insert first removes the placeholder. Both placeholder methods briefly
 * switch a non-normal entry to "normal" so its text can be rewritten.
 */
#include "ui/toolkit/entry.h"

#include <algorithm>

#include "ui/toolkit/theme.h"

namespace brisvane::tk {

std::shared_ptr<Entry> Entry::create(Widget& parent, EntryOptions options) {
    return Maker<Entry>::make(parent, std::move(options));
}

Entry::Entry(Widget& parent, EntryOptions o) : CanvasWidget(parent, "e"), options_(std::move(o)) {
    // A negative corner radius or border width means "not given" and is replaced here: the theme
    // radius, and 2 for the border.
    if (options_.corner_radius < 0) options_.corner_radius = theme::corner_radius;
    if (options_.border_width < 0) options_.border_width = 2;
    if (!options_.fg_color.is_set()) options_.fg_color = theme::entry_fg();
    if (!options_.border_color.is_set()) options_.border_color = theme::entry_border();
    if (!options_.text_color.is_set()) options_.text_color = theme::text();
    if (!options_.placeholder_text_color.is_set()) options_.placeholder_text_color = theme::placeholder();
}

void Entry::build() {
    font_ = app().font(options_.font);
    // The canvas is at least one text line plus both borders plus 4 px tall, e.g. line height 17
    // and border 2 at scale 1 give 17+4+4=25, so the default height 28 wins.
    const int h = std::max(app().px(options_.height),
                           app().line_height(font_) + 2 * app().px(options_.border_width) + app().px(4));
    make_canvas(app().px(options_.width), h);
    entry_ = path() + ".in";
    const std::string fg = resolve_or(app(), options_.fg_color, parent_color());
    app().exec({"entry", entry_, "-borderwidth", 0, "-highlightthickness", 0, "-relief", "flat", "-font", font_,
                "-background", fg, "-justify", options_.justify, "-show", options_.show, "-state", options_.state});
    // Horizontal inset is the border plus the larger of 6 px and half the radius: border 2, radius
    // 6 gives 2+max(6,3)=8, and the entry then spans the canvas width minus 16, centred
    // vertically.
    const int pad = app().px(options_.border_width) + std::max(app().px(6), app().px(options_.corner_radius) / 2);
    app().exec({"place", entry_, "-x", pad, "-rely", 0.5, "-anchor", "w", "-relwidth", 1, "-width", -2 * pad});
    add_own_tag(entry_);
    // The handlers hold only a weak pointer, so a binding never keeps the widget alive and does
    // nothing once it is gone.
    bind_own(entry_, "<FocusIn>", [w = weak_from_this()](const Event&) {
        if (auto s = std::static_pointer_cast<Entry>(w.lock())) s->hide_placeholder();
    });
    bind_own(entry_, "<FocusOut>", [w = weak_from_this()](const Event&) {
        if (auto s = std::static_pointer_cast<Entry>(w.lock())) s->show_placeholder();
    });
    // A click on the rounded edge focuses the field.
    bind_own(path(), "<ButtonPress-1>", [w = weak_from_this()](const Event&) {
        if (auto s = std::static_pointer_cast<Entry>(w.lock())) s->focus_set();
    });
    redraw_on_resize();
    set_cursor("xterm");
    refresh_colors();
    // Called after refresh_colors, which ran with the flag still false, so the placeholder colour
    // set here is the one that stays.
    show_placeholder();
}

void Entry::draw(int w, int h) {
    if (!exists()) return;
    set_drawn_size(w, h);
    const std::string fill = options_.fg_color.is_transparent() ? std::string() : app().resolve(options_.fg_color);
    shape_.draw(app(), path(), 0, 0, w, h, app().px(options_.corner_radius), app().px(options_.border_width), fill,
                app().resolve(options_.border_color), canvas_bg());
}

void Entry::show_placeholder() {
    // Nothing is inserted if the placeholder is already up or empty, if the user has text in the
    // field, or if the field has keyboard focus.
    if (!exists() || placeholder_shown_ || options_.placeholder_text.empty()) return;
    if (!app().query({entry_, "get"}).empty()) return;
    if (app().query({"focus"}) == entry_) return;
    placeholder_shown_ = true;
    // A disabled or readonly Tk entry rejects insert and delete, so it is made normal for the
    // change and the configured state is restored afterwards.
    const std::string state = options_.state;
    if (state != "normal") app().exec({entry_, "configure", "-state", "normal"});
    // The show character is cleared so that a masked field still shows its placeholder readable.
    app().exec({entry_, "configure", "-show", "", "-foreground", app().resolve(options_.placeholder_text_color)});
    app().exec({entry_, "insert", 0, options_.placeholder_text});
    if (state != "normal") app().exec({entry_, "configure", "-state", state});
}

void Entry::hide_placeholder() {
    if (!exists() || !placeholder_shown_) return;
    placeholder_shown_ = false;
    const std::string state = options_.state;
    if (state != "normal") app().exec({entry_, "configure", "-state", "normal"});
    app().exec({entry_, "delete", 0, "end"});
    app().exec({entry_, "configure", "-show", options_.show, "-foreground", app().resolve(options_.text_color)});
    if (state != "normal") app().exec({entry_, "configure", "-state", state});
}

// Returning "" while the placeholder is up keeps the hint text from ever being read as the value.
std::string Entry::get() const {
    if (!exists() || placeholder_shown_) return {};
    return app().query({entry_, "get"});
}

void Entry::insert(int index, const std::string& text) {
    // Inserting nothing changes nothing: a placeholder that is up stays up.
    if (!exists() || text.empty()) return;
    // Removes any placeholder first, so the text goes into an empty field; a negative index
    // appends at the end.
    hide_placeholder();
    if (index < 0) app().exec({entry_, "insert", "end", text});
    else app().exec({entry_, "insert", index, text});
}

void Entry::delete_text(int first, int last) {
    if (!exists() || placeholder_shown_) return;
    if (last < 0) app().exec({entry_, "delete", first, "end"});
    else app().exec({entry_, "delete", first, last});
    // If the deletion left the field empty and it is not focused, the placeholder comes back.
    show_placeholder();
}

void Entry::set_placeholder_text(const std::string& text) {
    if (text == options_.placeholder_text) return;
    // Hiding first removes the old hint text, so the new one replaces it rather than being
    // appended; an empty new text leaves the field without a placeholder.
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
    // The placeholder methods read options_.state, so they restore this new state after their
    // temporary switch.
    if (exists()) app().exec({entry_, "configure", "-state", state});
}

void Entry::set_show(const std::string& show) {
    if (show == options_.show) return;
    options_.show = show;
    // While the placeholder is up the mask stays off; hide_placeholder applies options_.show when
    // real text returns.
    if (exists() && !placeholder_shown_) app().exec({entry_, "configure", "-show", show});
}

void Entry::refresh_colors() {
    if (!exists()) return;
    app().exec({path(), "configure", "-background", canvas_bg()});
    const std::string fg = resolve_or(app(), options_.fg_color, parent_color());
    const std::string text = app().resolve(options_.text_color);
    // The same fill is used for the normal, disabled and readonly backgrounds so the entry blends
    // into the drawn shape in every state.
    app().exec({entry_, "configure", "-background", fg, "-disabledbackground", fg, "-readonlybackground", fg,
                "-foreground", placeholder_shown_ ? app().resolve(options_.placeholder_text_color) : text,
                "-disabledforeground", app().resolve(theme::placeholder()), "-insertbackground", text,
                "-selectbackground", app().resolve(theme::select_bg()), "-selectforeground", text});
    auto [aw, ah] = drawn_size();
    draw(aw, ah);
}

}  // namespace brisvane::tk
