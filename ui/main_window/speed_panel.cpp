/*
 * Builds the speed card in the constructor and then serves as a thin layer over its widgets. The
 * engine hooks its own handlers through bind_speed, then reads and sets the slider and entry
 * through the accessors; relabel redoes the texts after a language change. The autostart and
 * advanced-settings callbacks are moved in once, at construction.
 */
#include "ui/main_window/speed_panel.h"

#include "ui/dialogs/palette.h"
#include "ui/main_window/engine_widgets.h"
#include "ui/main_window/window_look.h"

namespace brisvane {

SpeedPanel::SpeedPanel(tk::Widget& window, TextLookup tr, bool autostart, Commands commands) : tr_(std::move(tr)) {
    auto speed_card = tk::Frame::create(window, {.corner_radius = 10, .fg_color = COLOR_BG_CARD});
    speed_card->pack({.fill = "x", .padx = 15, .pady = 5});
    auto speed_row = row_frame(*speed_card);
    speed_row->pack({.fill = "x", .padx = 10, .pady = 8});

    w_.chk_autostart = tk::CheckBox::create(*speed_row, {.text = tr_("autostart"),
                                                         .text_color = "#00D2FF",
                                                         .font = {"Segoe UI", 13, "bold"},
                                                         .command = std::move(commands.on_autostart_toggled)});
    w_.chk_autostart->pack({.side = "left", .padx = {5, 20}});
    w_.lbl_limit_title = tk::Label::create(*speed_row, {.text = tr_("speed_limit"), .text_color = COLOR_TEXT_MAIN});
    w_.lbl_limit_title->pack({.side = "left", .padx = {5, 2}});
    // 200 steps over 0 to 20 gives a resolution of 0.1 per step; a value of 5.3 is step 53.
    w_.speed_slider = tk::Slider::create(*speed_row, {.width = 140, .from = 0, .to = 20, .number_of_steps = 200});
    w_.speed_slider->pack({.side = "left", .padx = 4});
    w_.entry_limit_val = tk::Entry::create(
        *speed_row, {.width = 48, .font = {"Segoe UI", 12, "bold"}, .placeholder_text = tr_("speed_ph")});
    w_.entry_limit_val->pack({.side = "left", .padx = 2});
    w_.lbl_unit = tk::Label::create(
        *speed_row, {.text = tr_("unit_text"), .text_color = COLOR_SPEED_TEXT, .font = {"Segoe UI", 11, "bold"}});
    w_.lbl_unit->pack({.side = "left", .padx = {2, 15}});
    // Held in an optional so that it can be made after the entry it is attached to; relabel relies
    // on it being set here.
    w_.tooltip_limit.emplace(w_.entry_limit_val, tr_("speed_tooltip"));
    w_.btn_adv = tk::Button::create(*speed_row, {.text = tr_("btn_adv_settings"),
                                                 .width = 105,
                                                 .fg_color = kGreyButton,
                                                 .hover_color = kGreyButtonHover,
                                                 .text_color = COLOR_TEXT_MAIN,
                                                 .command = std::move(commands.open_advanced_settings)});
    w_.btn_adv->pack({.side = "right", .padx = 5});
    if (autostart) w_.chk_autostart->select();
}

// The slider's command is replaced, not added to. Both Return and focus-out call on_entry, so an
// edit confirmed with Return and then left runs it twice.
void SpeedPanel::bind_speed(std::function<void(double)> on_slider, std::function<void()> on_entry) {
    w_.speed_slider->set_command(std::move(on_slider));
    for (const char* sequence : {"<Return>", "<FocusOut>"})
        w_.entry_limit_val->bind(sequence, [on_entry](const tk::Event&) { on_entry(); });
}

bool SpeedPanel::autostart_ticked() const {
    // Ticked means the box's value is 1; any other value reads as not ticked.
    return w_.chk_autostart->get() == 1;
}

double SpeedPanel::slider_value() const {
    return w_.speed_slider->get();
}

void SpeedPanel::set_slider_value(double value) {
    w_.speed_slider->set(value);
}

std::string SpeedPanel::entry_text() const {
    return w_.entry_limit_val->get();
}

void SpeedPanel::set_entry_text(const std::string& text) {
    replace_entry_text(*w_.entry_limit_val, text);
}

void SpeedPanel::relabel() {
    w_.chk_autostart->set_text(tr_("autostart"));
    w_.lbl_limit_title->set_text(tr_("speed_limit"));
    w_.lbl_unit->set_text(tr_("unit_text"));
    // Only the placeholder follows the language, so a typed value stays as it is.
    w_.entry_limit_val->set_placeholder_text(tr_("speed_ph"));
    w_.btn_adv->set_text(tr_("btn_adv_settings"));
    w_.tooltip_limit->update_text(tr_("speed_tooltip"));
}

}  // namespace brisvane
