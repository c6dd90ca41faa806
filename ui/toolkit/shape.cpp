#include "ui/toolkit/shape.h"

#include <algorithm>
#include <string>
#include <vector>

#include "ui/toolkit/app.h"
#include "ui/toolkit/render.h"

namespace brisvane::tk {
namespace {

int create_item(App& app, const std::string&, std::initializer_list<Arg> words, bool& created) {
    created = true;
    return to_int(app.call(words));
}

void set_state(App& app, const std::string& canvas, int item, bool shown) {
    if (item) app.exec({canvas, "itemconfigure", item, "-state", shown ? "normal" : "hidden"});
}

}  // namespace

void Shape::hide(App& app, const std::string& canvas) {
    if (!visible_) return;
    if (whole_shown_) {
        set_state(app, canvas, whole_, false);
        whole_shown_ = false;
    }
    hide_slices(app, canvas);
    visible_ = false;
}

void Shape::remove(App& app, const std::string& canvas) {
    std::vector<int> items(std::begin(corners_), std::end(corners_));
    items.insert(items.end(), std::begin(fills_), std::end(fills_));
    items.insert(items.end(), std::begin(borders_), std::end(borders_));
    items.push_back(whole_);
    for (int item : items)
        if (item) app.exec({canvas, "delete", item});
    *this = Shape();
}

void Shape::hide_slices(App& app, const std::string& canvas) {
    for (int item : corners_) set_state(app, canvas, item, false);
    for (int item : fills_) set_state(app, canvas, item, false);
    for (int item : borders_) set_state(app, canvas, item, false);
}

void Shape::draw(App& app, const std::string& canvas, int x, int y, int w, int h, int radius, int bw,
                 const std::string& fill, const std::string& border, const std::string& backdrop) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    int r = std::clamp(radius, 0, std::min(w, h) / 2);
    if (border.empty()) bw = 0;
    bw = std::clamp(bw, 0, std::min(w, h) / 2);
    if (r > 0 && bw > r) bw = r;
    const bool has_fill = !fill.empty();
    const bool has_border = bw > 0;
    if (!has_fill && !has_border) {
        hide(app, canvas);
        fill_ = fill;
        return;
    }
    const bool geometry_same = x == x_ && y == y_ && w == w_ && h == h_ && r == r_ && bw == bw_;
    const bool colors_same = fill == fill_ && border == border_ && backdrop == backdrop_;
    if (geometry_same && colors_same && visible_) return;

    bool created = false;
    // Keeps text and other top items above a new shape, and remembers what is drawn.
    auto finish = [&] {
        if (created) {
            try {
                app.exec({canvas, "raise", "bv_top"});
            } catch (const TclError&) {}
        }
        x_ = x, y_ = y, w_ = w, h_ = h, r_ = r, bw_ = bw;
        fill_ = fill;
        border_ = border;
        backdrop_ = backdrop;
        visible_ = true;
    };
    // Small shapes (most buttons) are one pre-rendered image, shared by every widget of that
    // size and colour; larger ones are four corners and rectangles, so any size costs the same.
    if (w <= 160 && h <= 64 && !backdrop.empty()) {
        const std::string key = "rect|" + std::to_string(w) + "x" + std::to_string(h) + "|" + std::to_string(r) + "|" +
                                std::to_string(bw) + "|" + fill + "|" + border + "|" + backdrop;
        const std::string& image = app.photo(key, [&] {
            std::optional<Rgb> f;
            if (has_fill) f = app.rgb(fill);
            RgbaImage img = render_rounded_rect(w, h, r, bw, f, has_border ? app.rgb(border) : Rgb{});
            composite_over(img, app.rgb(backdrop));
            return img;
        });
        hide_slices(app, canvas);
        if (!whole_) {
            whole_ =
                create_item(app, canvas, {canvas, "create", "image", x, y, "-anchor", "nw", "-image", image}, created);
        } else {
            if (x != x_ || y != y_) app.exec({canvas, "coords", whole_, x, y});
            if (whole_image_ != image || !whole_shown_)
                app.exec({canvas, "itemconfigure", whole_, "-image", image, "-state", "normal"});
        }
        whole_image_ = image;
        whole_shown_ = true;
        finish();
        whole_mode_ = true;
        return;
    }
    if (whole_shown_) {
        set_state(app, canvas, whole_, false);
        whole_shown_ = false;
    }
    if (whole_mode_) {
        whole_mode_ = false;
        visible_ = false;  // the slices must be shown again
    }
    // Corners.
    static const Corner kinds[4] = {Corner::TopLeft, Corner::TopRight, Corner::BottomLeft, Corner::BottomRight};
    const int cx[4] = {x, x + w - r, x, x + w - r};
    const int cy[4] = {y, y, y + h - r, y + h - r};
    for (int i = 0; i < 4; ++i) {
        if (r <= 0) {
            set_state(app, canvas, corners_[i], false);
            continue;
        }
        const std::string key = "corner|" + std::to_string(r) + "|" + std::to_string(bw) + "|" + fill + "|" + border +
                                "|" + std::to_string(i) + "|" + backdrop;
        const std::string& image = app.photo(key, [&] {
            std::optional<Rgb> f;
            if (has_fill) f = app.rgb(fill);
            Rgb b = has_border ? app.rgb(border) : Rgb{};
            RgbaImage img = render_corner(r, bw, f, b, kinds[i]);
            if (!backdrop.empty()) composite_over(img, app.rgb(backdrop));
            return img;
        });
        if (!corners_[i]) {
            corners_[i] = create_item(
                app, canvas, {canvas, "create", "image", cx[i], cy[i], "-anchor", "nw", "-image", image}, created);
        } else {
            if (!geometry_same) app.exec({canvas, "coords", corners_[i], cx[i], cy[i]});
            if (corner_images_[i] != image)
                app.exec({canvas, "itemconfigure", corners_[i], "-image", image, "-state", "normal"});
            else if (!visible_) set_state(app, canvas, corners_[i], true);
        }
        corner_images_[i] = image;
    }
    // The inside: a horizontal band and a vertical band.
    const int fx[2][4] = {{x + bw, y + r, x + w - bw, y + h - r}, {x + r, y + bw, x + w - r, y + h - bw}};
    for (int i = 0; i < 2; ++i) {
        bool needed = has_fill && (i == 0 || r > 0);
        if (!needed) {
            set_state(app, canvas, fills_[i], false);
            continue;
        }
        const int* c = fx[i];
        if (!fills_[i]) {
            fills_[i] = create_item(
                app, canvas,
                {canvas, "create", "rectangle", c[0], c[1], c[2], c[3], "-fill", fill, "-outline", "", "-width", 0},
                created);
        } else {
            if (!geometry_same) app.exec({canvas, "coords", fills_[i], c[0], c[1], c[2], c[3]});
            app.exec({canvas, "itemconfigure", fills_[i], "-fill", fill, "-state", "normal"});
        }
    }
    // The border's straight parts: top, bottom, left, right.
    const int bx[4][4] = {{x + r, y, x + w - r, y + bw},
                          {x + r, y + h - bw, x + w - r, y + h},
                          {x, y + r, x + bw, y + h - r},
                          {x + w - bw, y + r, x + w, y + h - r}};
    for (int i = 0; i < 4; ++i) {
        if (!has_border) {
            set_state(app, canvas, borders_[i], false);
            continue;
        }
        const int* c = bx[i];
        if (!borders_[i]) {
            borders_[i] = create_item(
                app, canvas,
                {canvas, "create", "rectangle", c[0], c[1], c[2], c[3], "-fill", border, "-outline", "", "-width", 0},
                created);
        } else {
            if (!geometry_same) app.exec({canvas, "coords", borders_[i], c[0], c[1], c[2], c[3]});
            app.exec({canvas, "itemconfigure", borders_[i], "-fill", border, "-state", "normal"});
        }
    }
    finish();
}

}  // namespace brisvane::tk
