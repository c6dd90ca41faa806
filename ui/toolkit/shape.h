#pragma once
// A rounded rectangle drawn on a canvas: four anti-aliased corner images (rendered in C++ and
// cached by the App) and plain rectangles for the straight parts, so any size costs the same.
#include <string>

namespace brisvane::tk {

class App;

class Shape {
public:
    // Creates or updates the shape on `canvas` (pixels). An empty `fill` leaves the inside open;
    // a border is drawn when `border_width` > 0 and `border` is not empty. New items go below the
    // canvas items tagged "bv_top". `backdrop` is the colour behind the shape: the corners are
    // then blended over it in C++ and drawn opaque (Tk blends partly transparent images by
    // reading the screen back, which is slow); without it they keep their alpha. True when the
    // drawing made new canvas items (they lie above the items made before them).
    bool draw(App& app, const std::string& canvas, int x, int y, int width, int height, int radius, int border_width,
              const std::string& fill, const std::string& border, const std::string& backdrop = "");
    void hide(App& app, const std::string& canvas);
    // Deletes the shape's items from `canvas`; the next draw makes new ones (above the canvas's
    // other items, below "bv_top").
    void remove(App& app, const std::string& canvas);
    const std::string& fill() const { return fill_; }
    bool visible() const { return visible_; }

private:
    struct Spec;
    // The shape as one pre-rendered image (small shapes), or as four corner images and rectangles.
    void draw_whole(App& app, const std::string& canvas, const Spec& spec, bool& created);
    void draw_slices(App& app, const std::string& canvas, const Spec& spec, bool geometry_same, bool& created);
    void draw_corners(App& app, const std::string& canvas, const Spec& spec, bool geometry_same, bool& created);
    // Hides the corner images and the rectangles of the sliced form.
    void hide_slices(App& app, const std::string& canvas);

    int corners_[4] = {0, 0, 0, 0};
    int fills_[2] = {0, 0};
    int borders_[4] = {0, 0, 0, 0};
    std::string corner_images_[4];
    int whole_ = 0;
    std::string whole_image_;
    bool whole_shown_ = false, whole_mode_ = false;
    std::string fill_, border_, backdrop_;
    int x_ = -1, y_ = -1, w_ = -1, h_ = -1, r_ = -1, bw_ = -1;
    bool visible_ = false;
};

}  // namespace brisvane::tk
