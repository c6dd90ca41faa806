/*
 * A panel whose single canvas is both the container its children are packed into and the surface
 * its rounded background is drawn on. The constructor picks the default colour, and a frame nested
 * in a frame of the default colour takes the theme's top colour instead. refresh_colors sets the
 * canvas background and then calls redraw, which draws at the last drawn size or, before any
 * resize, at the configured size. Each setter returns early when the value is unchanged, and a
 * colour change refreshes the whole subtree because children take their colours from the frame.
 */
#include "ui/toolkit/frame.h"

#include "ui/toolkit/theme.h"

namespace brisvane::tk {

std::shared_ptr<Frame> Frame::create(Widget& parent, FrameOptions options) {
    return Maker<Frame>::make(parent, std::move(options));
}

Frame::Frame(Widget& parent, FrameOptions o) : Widget(parent, "f"), options_(std::move(o)) {
    if (options_.corner_radius < 0) options_.corner_radius = theme::corner_radius;
    if (!options_.fg_color.is_set()) {
        // A frame inside a frame of the plain frame colour gets the top colour; inside any other
        // parent, or one with a custom colour, it gets the plain frame colour.
        auto* pf = dynamic_cast<Frame*>(&parent);
        options_.fg_color =
            pf && pf->options_.fg_color == theme::frame_fg() ? theme::frame_top_fg() : theme::frame_fg();
    }
    if (!options_.border_color.is_set()) options_.border_color = theme::frame_border();
}

Color Frame::body_color() const {
    // A transparent frame reports whatever its parent says a child shows; with no parent it
    // reports a default Color.
    if (options_.fg_color.is_transparent()) return parent() ? parent()->child_body_color(*this) : Color();
    return options_.fg_color;
}

void Frame::build() {
    // One canvas is both the container (children are packed into it, above its items) and the
    // surface the rounded background is drawn on.
    app().exec({"canvas", path(), "-width", app().px(options_.width), "-height", app().px(options_.height),
                "-background", parent_color(), "-highlightthickness", 0, "-borderwidth", 0});
    attach();
    canvas_ = path();
    redraw_on_resize();
    // A square frame shows its own colour as the canvas background; a rounded one draws it.
    refresh_colors();
}

void Frame::redraw() {
    if (!exists()) return;
    // aw_ stays 0 until the first draw, so the configured size in pixels is used until then.
    if (aw_ > 0) draw(aw_, ah_);
    else draw(app().px(options_.width), app().px(options_.height));
}

void Frame::draw(int w, int h) {
    if (!exists()) return;
    set_drawn_size(w, h);
    aw_ = w, ah_ = h;
    const std::string own = app().resolve(body_color());
    // Rounded means a positive radius or border; a frame with neither is drawn only through its
    // canvas background.
    const bool rounded = options_.corner_radius > 0 || options_.border_width > 0;
    const std::string fill = options_.fg_color.is_transparent() ? std::string() : own;
    if (!rounded) {
        // A square frame is just its background colour.
        shape_.hide(app(), path());
        return;
    }
    shape_.draw(app(), path(), 0, 0, w, h, app().px(options_.corner_radius), app().px(options_.border_width), fill,
                app().resolve(options_.border_color), parent_color());
}

void Frame::refresh_colors() {
    if (!exists()) return;
    const bool rounded = options_.corner_radius > 0 || options_.border_width > 0;
    const std::string own = app().resolve(body_color());
    // A rounded frame, or one whose colour resolves to "", gets the parent colour so the corners
    // outside the shape match the parent; a square frame shows its own colour directly.
    app().exec({path(), "configure", "-background", rounded || own.empty() ? parent_color() : own});
    redraw();
}

void Frame::set_fg_color(const Color& color) {
    const Color c = or_default(color, theme::frame_fg());
    if (c == options_.fg_color) return;
    options_.fg_color = c;
    // The whole subtree is refreshed, not only this frame, since children derive their colours
    // from it.
    refresh_tree();
}

void Frame::set_border_color(const Color& color) {
    const Color c = or_default(color, theme::frame_border());
    if (c == options_.border_color) return;
    options_.border_color = c;
    redraw();
}

void Frame::set_border_width(int width) {
    if (width == options_.border_width) return;
    options_.border_width = width;
    // A width change can switch between square and rounded, so the canvas background has to be
    // reset along with the redraw.
    refresh_colors();
}

void Frame::set_corner_radius(int radius) {
    if (radius == options_.corner_radius) return;
    options_.corner_radius = radius;
    refresh_colors();
}

void Frame::set_width(int width) {
    if (width == options_.width) return;
    options_.width = width;
    // Only the requested canvas size changes; the packer may still give the frame another one.
    if (exists()) app().exec({path(), "configure", "-width", app().px(width)});
}

void Frame::set_height(int height) {
    if (height == options_.height) return;
    options_.height = height;
    if (exists()) app().exec({path(), "configure", "-height", app().px(height)});
}

}  // namespace brisvane::tk
