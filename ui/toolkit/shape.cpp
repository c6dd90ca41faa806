/*
 * Draws a rounded rectangle on a canvas and keeps its items between draws. Shapes up to 160 by 64
 * with a backdrop are one cached image item. Larger ones are four corner images with fill and
 * border rectangles, so any size costs the same number of items. `draw` remembers the last
 * geometry and colours, skips unchanged redraws and moves or recolours existing items instead of
 * remaking them. `hide` only hides items for reuse, while `remove` deletes them and resets the
 * shape. New items are placed under items tagged "bv_top".
 */
#include "ui/toolkit/shape.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "ui/toolkit/app.h"
#include "ui/toolkit/render.h"

namespace brisvane::tk {
namespace {

int create_item(App& app, const std::string&, std::initializer_list<Arg> words, bool& created) {
    // Marks that an item was made, so `draw` knows the canvas stacking must be restored.
    created = true;
    return to_int(app.call(words));
}

void set_state(App& app, const std::string& canvas, int item, bool shown) {
    // Item id 0 means the item was never made, and it is skipped.
    if (item) app.exec({canvas, "itemconfigure", item, "-state", shown ? "normal" : "hidden"});
}

// Makes a plain rectangle item, or moves (when `moved`) and colours the one there and shows it.
void place_rect(App& app, const std::string& canvas, int& item, const int (&c)[4], const std::string& colour,
                bool moved, bool& created) {
    if (!item) {
        item = create_item(
            app, canvas,
            {canvas, "create", "rectangle", c[0], c[1], c[2], c[3], "-fill", colour, "-outline", "", "-width", 0},
            created);
        return;
    }
    if (moved) app.exec({canvas, "coords", item, c[0], c[1], c[2], c[3]});
    app.exec({canvas, "itemconfigure", item, "-fill", colour, "-state", "normal"});
}

}  // namespace

void Shape::hide(App& app, const std::string& canvas) {
    // Items are hidden, not deleted, so the next `draw` reuses them.
    if (!visible_) return;
    if (whole_shown_) {
        set_state(app, canvas, whole_, false);
        whole_shown_ = false;
    }
    hide_slices(app, canvas);
    visible_ = false;
}

void Shape::remove(App& app, const std::string& canvas) {
    // Every item id, made or not, is gathered; zeros are skipped and the reset leaves the next
    // draw to make all items anew.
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

// One drawing's place, fitted radius and border width, and colours.
struct Shape::Spec {
    int x, y, w, h, r, bw;
    const std::string& fill;
    const std::string& border;
    const std::string& backdrop;
};

bool Shape::draw(App& app, const std::string& canvas, int x, int y, int w, int h, int radius, int bw,
                 const std::string& fill, const std::string& border, const std::string& backdrop) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    // The radius is capped at half the shorter side: w 40, h 20 and radius 15 give r = 10. The
    // border may not exceed the radius, so the corner images cover it.
    int r = std::clamp(radius, 0, std::min(w, h) / 2);
    if (border.empty()) bw = 0;
    bw = std::clamp(bw, 0, std::min(w, h) / 2);
    if (r > 0 && bw > r) bw = r;
    // With neither fill nor border there is nothing to paint, and the shape is hidden.
    if (fill.empty() && bw == 0) {
        hide(app, canvas);
        fill_ = fill;
        return false;
    }
    const bool geometry_same = x == x_ && y == y_ && w == w_ && h == h_ && r == r_ && bw == bw_;
    const bool colors_same = fill == fill_ && border == border_ && backdrop == backdrop_;
    // Nothing changed and the shape is still shown, so no canvas calls are needed.
    if (geometry_same && colors_same && visible_) return false;

    const Spec spec{x, y, w, h, r, bw, fill, border, backdrop};
    bool created = false;
    // Small shapes (most buttons) are one pre-rendered image, shared by every widget of that
    // size and colour; larger ones are four corners and rectangles, so any size costs the same.
    const bool whole = w <= 160 && h <= 64 && !backdrop.empty();
    if (whole) draw_whole(app, canvas, spec, created);
    else draw_slices(app, canvas, spec, geometry_same, created);
    // Keeps text and other top items above a new shape, and remembers what is drawn.
    if (created) {
        try {
            // Raising the "bv_top" tag puts labels and other top items back above the items just
            // made.
            app.exec({canvas, "raise", "bv_top"});
        } catch (const TclError&) {
            // The canvas is already gone: nothing to keep above.
        }
    }
    x_ = x, y_ = y, w_ = w, h_ = h, r_ = r, bw_ = bw;
    fill_ = fill;
    border_ = border;
    backdrop_ = backdrop;
    visible_ = true;
    whole_mode_ = whole;
    return created;
}

void Shape::draw_whole(App& app, const std::string& canvas, const Spec& s, bool& created) {
    // The key holds every input of the rendering, so equal shapes anywhere in the app name the
    // same photo; the lambda renders the pixels for it.
    const std::string key = "rect|" + std::to_string(s.w) + "x" + std::to_string(s.h) + "|" + std::to_string(s.r) +
                            "|" + std::to_string(s.bw) + "|" + s.fill + "|" + s.border + "|" + s.backdrop;
    const std::string& image = app.photo(key, [&] {
        std::optional<Rgb> f;
        if (!s.fill.empty()) f = app.rgb(s.fill);
        RgbaImage img = render_rounded_rect(s.w, s.h, s.r, s.bw, f, s.bw > 0 ? app.rgb(s.border) : Rgb{});
        composite_over(img, app.rgb(s.backdrop));
        return img;
    });
    // Slices left from an earlier, larger draw are hidden.
    hide_slices(app, canvas);
    if (!whole_) {
        whole_ =
            create_item(app, canvas, {canvas, "create", "image", s.x, s.y, "-anchor", "nw", "-image", image}, created);
    } else {
        // The item is moved or given a new image only when those have changed or the item was
        // hidden.
        if (s.x != x_ || s.y != y_) app.exec({canvas, "coords", whole_, s.x, s.y});
        if (whole_image_ != image || !whole_shown_)
            app.exec({canvas, "itemconfigure", whole_, "-image", image, "-state", "normal"});
    }
    whole_image_ = image;
    whole_shown_ = true;
}

void Shape::draw_slices(App& app, const std::string& canvas, const Spec& s, bool geometry_same, bool& created) {
    if (whole_shown_) {
        set_state(app, canvas, whole_, false);
        whole_shown_ = false;
    }
    // Leaving whole mode clears `visible_`, so `draw_corners` shows again the corner items whose
    // image has not changed.
    if (whole_mode_) {
        whole_mode_ = false;
        visible_ = false;  // the slices must be shown again
    }
    draw_corners(app, canvas, s, geometry_same, created);
    const int x = s.x, y = s.y, w = s.w, h = s.h, r = s.r, bw = s.bw;
    // The inside: a horizontal band and a vertical band.
    const int fx[2][4] = {{x + bw, y + r, x + w - bw, y + h - r}, {x + r, y + bw, x + w - r, y + h - bw}};
    for (int i = 0; i < 2; ++i) {
        if (!s.fill.empty() && (i == 0 || r > 0))
            place_rect(app, canvas, fills_[i], fx[i], s.fill, !geometry_same, created);
        else set_state(app, canvas, fills_[i], false);
    }
    // The border's straight parts: top, bottom, left, right.
    const int bx[4][4] = {{x + r, y, x + w - r, y + bw},
                          {x + r, y + h - bw, x + w - r, y + h},
                          {x, y + r, x + bw, y + h - r},
                          {x + w - bw, y + r, x + w, y + h - r}};
    for (int i = 0; i < 4; ++i) {
        if (bw > 0) place_rect(app, canvas, borders_[i], bx[i], s.border, !geometry_same, created);
        else set_state(app, canvas, borders_[i], false);
    }
}

void Shape::draw_corners(App& app, const std::string& canvas, const Spec& s, bool geometry_same, bool& created) {
    static const Corner kinds[4] = {Corner::TopLeft, Corner::TopRight, Corner::BottomLeft, Corner::BottomRight};
    // Each corner image is r by r, anchored at the shape's matching corner.
    const int cx[4] = {s.x, s.x + s.w - s.r, s.x, s.x + s.w - s.r};
    const int cy[4] = {s.y, s.y, s.y + s.h - s.r, s.y + s.h - s.r};
    for (int i = 0; i < 4; ++i) {
        if (s.r <= 0) {
            set_state(app, canvas, corners_[i], false);
            continue;
        }
        const std::string key = "corner|" + std::to_string(s.r) + "|" + std::to_string(s.bw) + "|" + s.fill + "|" +
                                s.border + "|" + std::to_string(i) + "|" + s.backdrop;
        const std::string& image = app.photo(key, [&] {
            std::optional<Rgb> f;
            if (!s.fill.empty()) f = app.rgb(s.fill);
            Rgb b = s.bw > 0 ? app.rgb(s.border) : Rgb{};
            RgbaImage img = render_corner(s.r, s.bw, f, b, kinds[i]);
            // Without a backdrop, corners keep their transparency and show what is under them.
            if (!s.backdrop.empty()) composite_over(img, app.rgb(s.backdrop));
            return img;
        });
        if (!corners_[i]) {
            corners_[i] = create_item(
                app, canvas, {canvas, "create", "image", cx[i], cy[i], "-anchor", "nw", "-image", image}, created);
        } else {
            if (!geometry_same) app.exec({canvas, "coords", corners_[i], cx[i], cy[i]});
            // A new image is set and shown together; an unchanged one is shown again only if the
            // shape was hidden.
            if (corner_images_[i] != image)
                app.exec({canvas, "itemconfigure", corners_[i], "-image", image, "-state", "normal"});
            else if (!visible_) set_state(app, canvas, corners_[i], true);
        }
        corner_images_[i] = image;
    }
}

}  // namespace brisvane::tk
