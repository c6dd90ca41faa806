/*
 * Opens and closes a small borderless window beside one widget as the pointer enters and leaves
 * it. The public methods and the two event bindings all reach the same shared State, so the
 * widget, the text and the open window are one record. State holds the widget only weakly, so the
 * hint never keeps it alive.
 */
#include "ui/dialogs/tooltip.h"

namespace brisvane {

CTkToolTip::CTkToolTip(std::shared_ptr<tk::Widget> widget, std::string text) : state_(std::make_shared<State>()) {
    state_->widget = widget;
    state_->text = std::move(text);
    // The bindings hold the state, so the hint keeps working for the widget's whole life.
    std::shared_ptr<State> state = state_;
    widget->bind(
        "<Enter>", [state](const tk::Event&) { state->show(); }, true);
    widget->bind(
        "<Leave>", [state](const tk::Event&) { state->hide(); }, true);
}

void CTkToolTip::show_tooltip(const tk::Event*) {
    state_->show();
}

void CTkToolTip::hide_tooltip(const tk::Event*) {
    state_->hide();
}

void CTkToolTip::update_text(std::string new_text) {
    state_->text = std::move(new_text);
}

void CTkToolTip::State::show() {
    // A window that still exists means the hint is already up. One destroyed elsewhere is dropped
    // here so a new one can open.
    if (tooltip_window && tooltip_window->exists()) return;
    tooltip_window.reset();
    if (text.empty()) return;
    auto w = widget.lock();
    if (!w || !w->exists()) return;
    // Screen coordinates: a widget whose top-left corner is at (100, 200) gets its hint at
    // +125+225.
    const int x = w->root_x() + 25;
    const int y = w->root_y() + 25;
    auto window = tk::Toplevel::create(*w);
    window->set_overrideredirect(true);
    window->set_geometry("+" + std::to_string(x) + "+" + std::to_string(y));
    window->set_topmost(true);
    tk::LabelOptions label;
    label.text = text;
    label.font = {"Segoe UI", 11, ""};
    label.fg_color = {"#333333", "#F0F0F0"};
    label.text_color = {"#FFFFFF", "#111111"};
    label.corner_radius = 6;
    label.padx = 8;
    label.pady = 4;
    tk::Label::create(*window, label)->pack();
    tooltip_window = std::move(window);
}

void CTkToolTip::State::hide() {
    if (!tooltip_window) return;
    // Moved out first, so the member is already empty when destroy runs.
    auto window = std::move(tooltip_window);
    tooltip_window.reset();
    window->destroy();
}

}  // namespace brisvane
