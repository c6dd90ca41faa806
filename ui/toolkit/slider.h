#pragma once
// A slider over a range of numbers, continuous or in steps.
#include <functional>
#include <memory>
#include <string>

#include "ui/toolkit/canvas_widget.h"

namespace brisvane::tk {

struct SliderOptions {
    int width = 200, height = 16;
    double from = 0, to = 1;
    int number_of_steps = 0;  // 0: continuous
    Color fg_color{}, progress_color{}, button_color{}, button_hover_color{};
    std::string state = "normal";
    std::function<void(double)> command{};
};

// With steps, every value (set or dragged) is a step's value; on steps that are decimals (0..20
// in 200 steps: 0.1) it is the double of the step's decimal, so get() after set(7.3) is 7.3.
class Slider : public CanvasWidget {
public:
    static std::shared_ptr<Slider> create(Widget& parent, SliderOptions options = {});
    double get() const { return value_; }
    // Sets the value from the program; runs no command.
    void set(double value);
    void set_command(std::function<void(double)> command);
    void refresh_colors() override;

private:
    friend struct Maker<Slider>;
    Slider(Widget& parent, SliderOptions options);
    void build();
    void paint();
    void draw(int w, int h) override;
    void on_pointer(const Event& e);
    void on_enter(const Event&);
    void on_leave(const Event&);
    void find_decimal_grid();
    // The value clamped to the range and, with steps, moved to the nearest step.
    double snap(double value) const;
    void drop_callbacks() override { options_.command = nullptr; }
    SliderOptions options_;
    // Steps on a decimal grid: step k is (grid_from_ + k * grid_step_) / grid_scale_, all three
    // whole numbers (grid_scale_ a power of ten); 0 when the steps are no decimals.
    double grid_scale_ = 0, grid_from_ = 0, grid_step_ = 0;
    Shape track_, progress_;
    int knob_item_ = 0;
    int aw_ = 0, ah_ = 0;
    double value_ = 0.5;
    bool hovered_ = false;
};

}  // namespace brisvane::tk
