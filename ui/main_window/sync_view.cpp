// The sync engine on the main window: the polling tick with its cards and total speed, the
// speed controls, the sync switch, the card buttons and the clearing of the history, as
// methods of the application object over its SyncEngine and the sync view.
#include "ui/main_window/sync_view.h"

#include "ui/dialogs/palette.h"
#include "ui/main_window/brisvane_app.h"
#include "ui/main_window/engine_widgets.h"
#include "ui/main_window/window_look.h"

namespace brisvane {

namespace {

// Each tick arms the next only when it finishes, so ticks never overlap; they come 1200 ms plus
// the tick's own time apart.
constexpr int kPollIntervalMs = 1200;

}  // namespace

SyncView::SyncView(tk::Widget& window, TextLookup tr, std::function<void()> toggle_sync) {
    auto sync_row = row_frame(window);
    sync_row->pack({.fill = "x", .padx = 15, .pady = 5});
    const ButtonColors start = sync_button_colors(SyncButtonState::Start);
    w_.btn_sync = tk::Button::create(*sync_row, {.text = tr("sync_start"),
                                                 .height = 42,
                                                 .fg_color = start.color,
                                                 .hover_color = start.hover,
                                                 .font = {"Segoe UI", 14, "bold"},
                                                 .command = std::move(toggle_sync)});
    w_.btn_sync->pack({.side = "left", .fill = "x", .expand = true, .padx = 5});
    auto speed_box = row_frame(*sync_row);
    speed_box->pack({.side = "right", .padx = 10});
    // Stays empty until show_schedule_status gives it text.
    w_.lbl_schedule_status =
        tk::Label::create(*speed_box, {.text = "", .text_color = "#FFCC00", .font = {"Segoe UI", 12, "bold"}});
    w_.lbl_schedule_status->pack({.side = "left", .padx = 8});
    // Shows zero speed until the first polling tick rewrites the label.
    w_.lbl_total_speed = tk::Label::create(
        *speed_box,
        {.text = tr("total_speed") + " 0.0 MB/s", .text_color = COLOR_SPEED_TEXT, .font = {"Segoe UI", 16, "bold"}});
    w_.lbl_total_speed->pack({.side = "right", .padx = 5});
}

void SyncView::build_cards(tk::Widget& window, const std::string& curr_lang, GroupCardsView::Actions actions) {
    w_.cards_container = tk::ScrollableFrame::create(window, {.fg_color = COLOR_BG_MAIN});
    w_.cards_container->pack({.fill = "both", .expand = true, .padx = 15, .pady = {5, 2}});
    // cards_ exists only from here on; run_tick and cards() dereference it, so build_cards must
    // run before either is used.
    cards_ = std::make_unique<GroupCardsView>(*w_.cards_container, curr_lang, std::move(actions));
}

void SyncView::run_tick(SyncEngine& engine) {
    run_polling_tick(engine, *cards_, *w_.lbl_total_speed);
}

void SyncView::show_sync_button(const SyncButtonLook& look) {
    apply_sync_button_look(*w_.btn_sync, look);
}

void SyncView::set_sync_text(const std::string& text) {
    w_.btn_sync->set_text(text);
}

void SyncView::show_schedule_status(const std::string& text, const std::optional<ScheduleLabelState>& state) {
    show_schedule_label(*w_.lbl_schedule_status, text, state);
}

void BrisvaneApp::arm_poll_timer() {
    // The timer's id is kept in poll_timer_, which shows whether a tick is pending.
    poll_timer_ = tk_app_.after(kPollIntervalMs, [this] { ui_update_loop(); });
}

void BrisvaneApp::ui_update_loop() {
    // Cleared first, because this timer has already fired. The next one is armed only while the
    // application has not ended, which ends the loop.
    poll_timer_ = 0;
    sync_view_->run_tick(*engine_);
    if (!ended_) arm_poll_timer();
}

void BrisvaneApp::toggle_auto_sync_mode() {
    // The engine flips the mode and returns the look the button should take.
    sync_view_->show_sync_button(engine_->toggle_auto_sync_mode());
}

void BrisvaneApp::on_speed_slider_changed(double value) {
    engine_->on_speed_slider_changed(value);
}

void BrisvaneApp::on_speed_entry_changed(const tk::Event*) {
    // The event, if any, is not used; Return and focus-out both lead to the same engine call.
    engine_->on_speed_entry_changed();
}

void BrisvaneApp::clear_download_history() {
    if (!tk::ask_yes_no(*window_, tr("confirm"), tr("clear_hist_confirm"))) return;
    // Nothing happens unless the user confirms. The success box appears only when the engine
    // reports that the history was cleared; otherwise nothing more is shown here.
    if (engine_->clear_download_history()) tk::show_info(*window_, tr("success"), tr("clear_hist_success"));
}

void BrisvaneApp::toggle_group_pause(const std::string& gkey) {
    // Pausing and expanding are handled by the cards view, while removing a group's tasks goes to
    // the engine.
    sync_view_->cards().toggle_group_pause(gkey);
}

void BrisvaneApp::remove_group_tasks(const std::string& gkey) {
    engine_->remove_group_tasks(gkey);
}

void BrisvaneApp::toggle_card_expand(const std::string& gkey) {
    sync_view_->cards().toggle_card_expand(gkey);
}

}  // namespace brisvane
