/*
 * Builds a frame whose children live in an inner frame placed as a window item on a canvas, with a
 * thin bar canvas beside or below it and a background canvas that draws the rounded body and
 * border behind both. The canvas reports each view change through its scroll command, which
 * redraws the thumb and calls the `view_moved` hook. Wheel events come from one handler bound on
 * "all" for the whole app. That handler finds the nearest registered frame among the ancestors of
 * the window under the pointer. Presses and drags on the bar, and code, move the view with
 * `scroll`, `scroll_to` and `see`.
 */
#include "ui/toolkit/scrollable_frame.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "ui/toolkit/theme.h"

namespace brisvane::tk {

namespace {

// Binds the wheel once per app; frames then register themselves in `scroll_targets` by path, so
// one handler serves every frame.
void ensure_wheel_binding(App& app) {
    if (app.registry().wheel_bound) return;
    app.registry().wheel_bound = true;
    App* a = &app;
    std::string cmd = app.create_command([a](const std::vector<std::string>& args) -> std::string {
        // Arguments: the event's window, the wheel delta, a shift flag, and the pointer's root x
        // and y.
        if (args.size() < 5) return {};
        int delta = to_int(args[1]);
        bool shift = args[2] == "1";
        // The window under the pointer (on Windows the wheel goes to the focus window).
        std::string w = args[0];
        try {
            std::string under = a->query({"winfo", "containing", args[3], args[4]});
            if (!under.empty()) w = under;
        } catch (const TclError&) {}
        // Only real window paths, which begin with '.', are looked up.
        if (w.empty() || w[0] != '.') return {};
        try {
            // Text widgets scroll themselves, so the wheel over one is left to them.
            if (a->query({"winfo", "class", w}) == "Text") return {};
        } catch (const TclError&) {
            return {};
        }
        // Walks up the path, ".a.b" then ".a", until a registered frame that is still alive takes
        // the event.
        std::string p = w;
        while (!p.empty()) {
            auto it = a->registry().scroll_targets.find(p);
            if (it != a->registry().scroll_targets.end()) {
                if (auto s = std::static_pointer_cast<ScrollableFrame>(it->second.lock())) {
                    // A shifted wheel is for horizontal scrolling, so a vertical frame passes it
                    // on to its ancestors.
                    if (!shift || !s->vertical()) {
                        int steps = delta / 120;
                        // Deltas come in 120 per notch: 240 gives 2 steps, while 30 would round to
                        // 0 and becomes 1 so that fine-grained wheels still scroll.
                        if (steps == 0) steps = delta > 0 ? 1 : (delta < 0 ? -1 : 0);
                        s->on_wheel(steps);
                        return {};
                    }
                }
            }
            auto dot = p.rfind('.');
            // Stops before the top-level ".", which is never a scroll target.
            if (dot == std::string::npos || dot == 0) break;
            p.erase(dot);
        }
        return {};
    });
    // The leading "+" adds to the existing bindings on "all" instead of replacing them. Buttons 4
    // and 5 carry no delta, so they pass a fixed one-notch delta of 120 or -120.
    app.exec({"bind", "all", "<MouseWheel>", "+" + cmd + " %W %D 0 %X %Y"});
    app.exec({"bind", "all", "<Shift-MouseWheel>", "+" + cmd + " %W %D 1 %X %Y"});
    app.exec({"bind", "all", "<Button-4>", "+" + cmd + " %W 120 0 %X %Y"});
    app.exec({"bind", "all", "<Button-5>", "+" + cmd + " %W -120 0 %X %Y"});
    app.exec({"bind", "all", "<Shift-Button-4>", "+" + cmd + " %W 120 1 %X %Y"});
    app.exec({"bind", "all", "<Shift-Button-5>", "+" + cmd + " %W -120 1 %X %Y"});
}
// Logical pixels moved per wheel step.
constexpr int kWheelUnits = 40;
}  // namespace

std::shared_ptr<ScrollableFrame> ScrollableFrame::create(Widget& parent, ScrollableFrameOptions options) {
    return Maker<ScrollableFrame>::make(parent, std::move(options));
}

// A negative radius and any unset colour take the theme's values.
ScrollableFrame::ScrollableFrame(Widget& parent, ScrollableFrameOptions o)
    : Widget(parent, "s"), options_(std::move(o)) {
    if (options_.corner_radius < 0) options_.corner_radius = theme::corner_radius;
    if (!options_.fg_color.is_set()) options_.fg_color = theme::frame_fg();
    if (!options_.border_color.is_set()) options_.border_color = theme::frame_border();
    if (!options_.scrollbar_button_color.is_set()) options_.scrollbar_button_color = theme::scrollbar_button();
    if (!options_.scrollbar_button_hover_color.is_set())
        options_.scrollbar_button_hover_color = theme::scrollbar_hover();
}

Color ScrollableFrame::body_color() const {
    // A transparent body shows the parent's body colour, or a default colour when there is no
    // parent.
    if (options_.fg_color.is_transparent()) return parent() ? parent()->child_body_color(*this) : Color();
    return options_.fg_color;
}

void ScrollableFrame::build() {
    const std::string pc = parent_color();
    const std::string body = app().resolve(body_color());
    app().exec({"frame", path(), "-background", pc, "-highlightthickness", 0, "-borderwidth", 0});
    attach();
    bg_canvas_ = path() + ".bg";
    canvas_ = path() + ".c";
    inner_ = canvas_ + ".f";
    bar_ = path() + ".sb";
    app().exec({"canvas", bg_canvas_, "-highlightthickness", 0, "-borderwidth", 0, "-background", pc});
    // The background canvas is placed over the whole frame and made first, so the canvas and bar,
    // gridded later, stack above it.
    app().exec({"place", bg_canvas_, "-x", 0, "-y", 0, "-relwidth", 1, "-relheight", 1});
    // The content is inset so the rounded border is not covered: a px radius of 10 with a px
    // border of 2 gives max(5, 2) = 5. A transparent body has no inset.
    const int inset = options_.fg_color.is_transparent()
                          ? 0
                          : std::max(app().px(options_.corner_radius) / 2, app().px(options_.border_width));
    // Scroll increments of one scaled pixel, at least 1, make `scroll` units pixels.
    app().exec({"canvas", canvas_, "-highlightthickness", 0, "-borderwidth", 0, "-background", body, "-width",
                app().px(options_.width), "-height", app().px(options_.height), "-xscrollincrement",
                std::max(1, app().px(1)), "-yscrollincrement", std::max(1, app().px(1))});
    app().exec({"frame", inner_, "-background", body, "-highlightthickness", 0, "-borderwidth", 0});
    window_item_ = to_int(app().call({canvas_, "create", "window", 0, 0, "-anchor", "nw", "-window", inner_}));
    // Only the bar's thickness is set; its length of 1 is stretched by the grid's sticky setting.
    app().exec({"canvas", bar_, "-highlightthickness", 0, "-borderwidth", 0, "-background", body,
                vertical() ? "-width" : "-height", app().px(ScrollThumb::thickness), vertical() ? "-height" : "-width",
                1});
    if (vertical()) {
        app().exec({"grid", canvas_, "-row", 0, "-column", 0, "-sticky", "nsew", "-padx", std::to_string(inset) + " 0",
                    "-pady", inset});
        app().exec({"grid", bar_, "-row", 0, "-column", 1, "-sticky", "ns", "-padx",
                    "2 " + std::to_string(std::max(inset, 2)), "-pady", inset});
        // The bar starts hidden, matching `bar_shown_`; `draw_scrollbar` grids it once content
        // overflows.
        app().exec({"grid", "remove", bar_});
        app().exec({canvas_, "configure", "-yscrollcommand",
                    handler_command(add_handler([w = weak_from_this()](const std::vector<std::string>& a) {
                        if (auto s = std::static_pointer_cast<ScrollableFrame>(w.lock()); s && a.size() >= 3) {
                            s->draw_scrollbar(to_double(a[1]), to_double(a[2]));
                            s->view_moved();
                        }
                    }))});
    } else {
        app().exec({"grid", canvas_, "-row", 0, "-column", 0, "-sticky", "nsew", "-padx", inset, "-pady",
                    std::to_string(inset) + " 0"});
        app().exec({"grid", bar_, "-row", 1, "-column", 0, "-sticky", "ew", "-padx", inset, "-pady", "1 1"});
        app().exec({"grid", "remove", bar_});
        app().exec({canvas_, "configure", "-xscrollcommand",
                    handler_command(add_handler([w = weak_from_this()](const std::vector<std::string>& a) {
                        if (auto s = std::static_pointer_cast<ScrollableFrame>(w.lock()); s && a.size() >= 3) {
                            s->draw_scrollbar(to_double(a[1]), to_double(a[2]));
                            s->view_moved();
                        }
                    }))});
    }
    // Row and column 0 take all spare space, so the bar keeps its thickness.
    app().exec({"grid", "columnconfigure", path(), 0, "-weight", 1});
    app().exec({"grid", "rowconfigure", path(), 0, "-weight", 1});
    // The inner frame's size changed as children were added or laid out, so the scroll region must
    // follow.
    bind_own_raw(inner_, "<Configure>", "", [w = weak_from_this()](const std::vector<std::string>&) {
        if (auto s = std::static_pointer_cast<ScrollableFrame>(w.lock())) s->update_region();
    });
    bind_own_raw(canvas_, "<Configure>", "%w %h", [w = weak_from_this()](const std::vector<std::string>& a) {
        if (auto s = std::static_pointer_cast<ScrollableFrame>(w.lock()); s && a.size() >= 3)
            s->canvas_resized(to_int(a[1]), to_int(a[2]));
    });
    // The background shape is redrawn whenever the frame's size changes.
    bind_own_raw(bg_canvas_, "<Configure>", "", [w = weak_from_this()](const std::vector<std::string>&) {
        if (auto s = std::static_pointer_cast<ScrollableFrame>(w.lock())) s->refresh_colors();
    });
    bind_own(bar_, "<ButtonPress-1>", weak(&ScrollableFrame::on_bar_press));
    bind_own(bar_, "<B1-Motion>", weak(&ScrollableFrame::on_bar_drag));
    bind_own(bar_, "<Enter>", [w = weak_from_this()](const Event&) {
        if (auto s = std::static_pointer_cast<ScrollableFrame>(w.lock()))
            s->thumb_.set_hover(true), s->draw_scrollbar(s->thumb_.first(), s->thumb_.last());
    });
    bind_own(bar_, "<Leave>", [w = weak_from_this()](const Event&) {
        if (auto s = std::static_pointer_cast<ScrollableFrame>(w.lock()))
            s->thumb_.set_hover(false), s->draw_scrollbar(s->thumb_.first(), s->thumb_.last());
    });
    app().registry().scroll_targets[path()] = weak_from_this();
    ensure_wheel_binding(app());
    refresh_colors();
}

void ScrollableFrame::remove_frame_item() {
    app().exec({canvas_, "delete", window_item_});
    window_item_ = 0;
}

void ScrollableFrame::update_region() {
    if (!exists()) return;
    // The bbox is x1 y1 x2 y2. The region runs from the origin to the content's far corner, and an
    // empty canvas returns no bbox and leaves the region as it is.
    auto bbox = app().split_list(app().query({canvas_, "bbox", "all"}));
    if (bbox.size() == 4) {
        app().exec({canvas_, "configure", "-scrollregion", "0 0 " + bbox[2] + " " + bbox[3]});
    }
}

void ScrollableFrame::canvas_resized(int width, int height) {
    // A vertical frame stretches the inner frame to the canvas's width, so only height scrolls; a
    // horizontal one does the same with height.
    if (vertical()) app().exec({canvas_, "itemconfigure", window_item_, "-width", width});
    else app().exec({canvas_, "itemconfigure", window_item_, "-height", height});
    update_region();
}

void ScrollableFrame::draw_scrollbar(double first, double last) {
    // The fractions are stored before the existence check, so later hover and colour redraws reuse
    // them.
    thumb_.set_view(first, last);
    if (!exists()) return;
    const bool needed = thumb_.needed();
    // Grids or removes the bar only when the need changes.
    if (needed != bar_shown_) {
        bar_shown_ = needed;
        if (needed) app().exec({"grid", bar_});
        else app().exec({"grid", "remove", bar_});
    }
    if (!needed) return;
    thumb_.draw(app(), bar_, vertical(), options_.scrollbar_button_color, options_.scrollbar_button_hover_color,
                app().resolve(body_color()));
}

void ScrollableFrame::on_bar_press(const Event& e) {
    // The press point becomes a fraction of the bar's length; an unmapped bar of zero length is
    // ignored.
    int len = to_int(app().query({"winfo", vertical() ? "height" : "width", bar_}));
    if (len <= 0) return;
    if (auto start = thumb_.press(static_cast<double>(vertical() ? e.y : e.x) / len)) scroll_to(*start);
}

void ScrollableFrame::on_bar_drag(const Event& e) {
    int len = to_int(app().query({"winfo", vertical() ? "height" : "width", bar_}));
    if (len <= 0) return;
    scroll_to(thumb_.drag(static_cast<double>(vertical() ? e.y : e.x) / len));
}

void ScrollableFrame::scroll(int units) {
    if (!exists()) return;
    app().exec({canvas_, vertical() ? "yview" : "xview", "scroll", units, "units"});
    view_moved();
}

void ScrollableFrame::on_wheel(int steps) {
    // The sign is flipped, so a positive step scrolls toward the content's start.
    scroll(-steps * kWheelUnits);
}

void ScrollableFrame::scroll_to(double fraction) {
    if (!exists()) return;
    // Out-of-range fractions, such as a drag past the bar's end, are clamped to 0 to 1.
    app().exec({canvas_, vertical() ? "yview" : "xview", "moveto", std::clamp(fraction, 0.0, 1.0)});
    view_moved();
}

void ScrollableFrame::see(const Widget& child) {
    if (!exists() || !child.exists()) return;
    // Pending layout runs first, so freshly packed children have real positions and sizes.
    app().update_idletasks();
    update_region();
    const bool v = vertical();
    const char* place = v ? "rooty" : "rootx";
    const char* length = v ? "height" : "width";
    // The child's extent in the scrolled area, the area's length and the view's length (pixels).
    const int start =
        to_int(app().query({"winfo", place, child.path()})) - to_int(app().query({"winfo", place, inner_}));
    const int end = start + to_int(app().query({"winfo", length, child.path()}));
    const int total = to_int(app().query({"winfo", length, inner_}));
    const int shown = to_int(app().query({"winfo", length, canvas_}));
    if (total <= 0 || shown <= 0) return;
    const int first = static_cast<int>(std::lround(view().first * total));
    int to = first;
    // With a total of 1000, a shown length of 200 and a view starting at 0.3, first is 300. A
    // child at 550 to 600 ends past 500, so `to` is 400 and the view moves to 0.4. A child taller
    // than 200 goes to its start.
    if (start < first || end - start > shown) to = start;
    else if (end > first + shown) to = end - shown;
    if (to != first) scroll_to(static_cast<double>(to) / total);
}

std::pair<double, double> ScrollableFrame::view() const {
    auto v = app().split_list(app().query({canvas_, vertical() ? "yview" : "xview"}));
    // Answers the whole content as shown when the canvas gives fewer than two fractions.
    if (v.size() < 2) return {0, 1};
    return {to_double(v[0]), to_double(v[1])};
}

void ScrollableFrame::set_fg_color(const Color& color) {
    // An unset colour means the theme's default; an unchanged colour does nothing.
    const Color c = or_default(color, theme::frame_fg());
    if (c == options_.fg_color) return;
    options_.fg_color = c;
    refresh_tree();
}

void ScrollableFrame::refresh_colors() {
    if (!exists()) return;
    const std::string pc = parent_color();
    const std::string body = app().resolve(body_color());
    app().exec({path(), "configure", "-background", pc});
    app().exec({bg_canvas_, "configure", "-background", pc});
    app().exec({canvas_, "configure", "-background", body});
    app().exec({inner_, "configure", "-background", body});
    app().exec({bar_, "configure", "-background", body});
    int w = to_int(app().query({"winfo", "width", bg_canvas_}));
    int h = to_int(app().query({"winfo", "height", bg_canvas_}));
    // A transparent body gets no fill, so only the border is drawn, and nothing at all when there
    // is no border.
    const std::string fill = options_.fg_color.is_transparent() ? std::string() : body;
    // The size is kept at least 1 pixel for a background canvas that is not yet mapped.
    bg_shape_.draw(app(), bg_canvas_, 0, 0, std::max(w, 1), std::max(h, 1), app().px(options_.corner_radius),
                   app().px(options_.border_width), fill, app().resolve(options_.border_color), pc);
    // The thumb is redrawn over the new body colour.
    draw_scrollbar(thumb_.first(), thumb_.last());
}

}  // namespace brisvane::tk
