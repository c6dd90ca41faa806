// The sync engine on the main window: the polling tick with its cards and total speed, the
// speed controls, the sync switch, the card buttons and the clearing of the history, as
// methods of the application object over its SyncEngine and its GroupCardsView.
#include "ui/main_window/brisvane_app.h"

namespace brisvane {

namespace {

constexpr int kPollIntervalMs = 1200;

}  // namespace

void BrisvaneApp::make_sync_engine() {
    AppState& state = *this;
    engine_ = std::make_unique<SyncEngine>(state, aria2, speed_controls_, default_engine_services(state));
}

void BrisvaneApp::bind_sync_controls() {
    speed_slider->set_command([this](double value) { on_speed_slider_changed(value); });
    entry_limit_val->bind("<Return>", [this](const tk::Event& event) { on_speed_entry_changed(&event); });
    entry_limit_val->bind("<FocusOut>", [this](const tk::Event& event) { on_speed_entry_changed(&event); });
    btn_sync->set_command([this] { toggle_auto_sync_mode(); });
    btn_clr_hist->set_command([this] { clear_download_history(); });
    cards_view_ = std::make_unique<GroupCardsView>(
        *cards_container, curr_lang,
        GroupCardsView::Actions{
            .toggle_group_pause = [this](const std::string& gkey,
                                         bool is_paused) { engine_->toggle_group_pause(gkey, is_paused); },
            .remove_group_tasks = [this](const std::string& gkey) { remove_group_tasks(gkey); }});
}

void BrisvaneApp::ui_update_loop() {
    poll_timer_ = 0;
    run_polling_tick(*engine_, *cards_view_, *lbl_total_speed);
    if (!ended_) poll_timer_ = app().after(kPollIntervalMs, [this] { ui_update_loop(); });
}

void BrisvaneApp::toggle_auto_sync_mode() {
    apply_sync_button_look(*btn_sync, engine_->toggle_auto_sync_mode());
}

void BrisvaneApp::on_speed_slider_changed(double value) {
    engine_->on_speed_slider_changed(value);
}

void BrisvaneApp::on_speed_entry_changed(const tk::Event*) {
    engine_->on_speed_entry_changed();
}

void BrisvaneApp::clear_download_history() {
    if (!tk::ask_yes_no(*this, tr("confirm"), tr("clear_hist_confirm"))) return;
    if (engine_->clear_download_history()) tk::show_info(*this, tr("success"), tr("clear_hist_success"));
}

void BrisvaneApp::toggle_group_pause(const std::string& gkey) {
    cards_view_->toggle_group_pause(gkey);
}

void BrisvaneApp::remove_group_tasks(const std::string& gkey) {
    engine_->remove_group_tasks(gkey);
}

void BrisvaneApp::toggle_card_expand(const std::string& gkey) {
    cards_view_->toggle_card_expand(gkey);
}

void BrisvaneApp::apply_saved_transfer_settings() {
    engine_->apply_saved_transfer_settings();
}

}  // namespace brisvane
