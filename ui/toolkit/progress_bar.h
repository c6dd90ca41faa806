#pragma once
// A rounded bar filled from the left by a value from 0 to 1.
#include <memory>

#include "ui/toolkit/canvas_widget.h"

namespace brisvane::tk {

struct ProgressBarOptions {
    int width = 200, height = 8;
    int corner_radius = -1;  // default: half the height
    int border_width = 0;
    Color fg_color{}, progress_color{}, border_color{};
};

class ProgressBar : public CanvasWidget {
public:
    static std::shared_ptr<ProgressBar> create(Widget& parent, ProgressBarOptions options = {});
    void set(double value);  // 0..1
    double get() const { return value_; }
    void set_progress_color(const Color& color);
    void refresh_colors() override;

private:
    friend struct Maker<ProgressBar>;
    ProgressBar(Widget& parent, ProgressBarOptions options);
    void build();
    void paint();
    void draw(int w, int h) override;
    ProgressBarOptions options_;
    int aw_ = 0, ah_ = 0;
    Shape track_, bar_;
    double value_ = 0;
};

}  // namespace brisvane::tk
