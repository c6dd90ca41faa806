#pragma once
// A line or block of text, optionally on a rounded background.
#include <memory>
#include <string>

#include "ui/toolkit/canvas_widget.h"

namespace brisvane::tk {

struct LabelOptions {
    std::string text{};
    int width = 0, height = 28;
    int corner_radius = 0;
    Color fg_color{};  // default "transparent"
    Color text_color{};
    Font font{};
    std::string anchor = "center";  // n, ne, e, se, s, sw, w, nw, center
    int padx = 0, pady = 0;         // inner spacing around the text
    std::string cursor{};
    std::string justify = "left";
    int wraplength = 0;
    // Given less width than its text needs on one line, the text breaks after blanks to fit that
    // width and the label grows by the lines this takes; given the width again, it is one line
    // again. (What a label packed beside others needs so that none of its text is cut off.)
    bool wrap_to_fit = false;
};

class Label : public CanvasWidget {
public:
    static std::shared_ptr<Label> create(Widget& parent, LabelOptions options = {});
    void set_text(const std::string& text);
    const std::string& text() const { return options_.text; }
    void set_text_color(const Color& color);
    void set_fg_color(const Color& color);
    void set_font(const Font& font);
    const LabelOptions& options() const { return options_; }
    void refresh_colors() override;

private:
    friend struct Maker<Label>;
    Label(Widget& parent, LabelOptions options);
    void build();
    void layout();
    void draw(int w, int h) override;
    LabelOptions options_;
    Shape shape_;
    std::string font_;
    int text_item_ = 0;
    int natural_w_ = 0;  // the canvas width the text needs unwrapped
};

}  // namespace brisvane::tk
