// The main window's layout, top to bottom: profile bar, profile form, speed card, sync row, card
// list, log card and status bar; each part is made by its panel.
#include "i18n/languages.h"
#include "ui/dialogs/palette.h"
#include "ui/main_window/brisvane_app.h"
#include "ui/main_window/engine_controls.h"
#include "ui/main_window/language_theme.h"
#include "ui/main_window/log_panel.h"
#include "ui/main_window/menu_about.h"
#include "ui/main_window/profile_editor.h"
#include "ui/main_window/speed_panel.h"
#include "ui/main_window/sync_view.h"
#include "ui/main_window/window_look.h"

namespace brisvane {

void BrisvaneApp::setup_ui() {
    tk::Widget& window = *window_;
    AppState& state = *state_;

    // The status bar first, so that it holds the bottom edge; its contents come last.
    auto bottom_status_bar =
        tk::Frame::create(window, {.height = 38, .corner_radius = 0, .fg_color = {"#E5E8E8", "#1E293B"}});
    bottom_status_bar->pack({.side = "bottom", .fill = "x"});

    // The profile bar: language and theme at its right end, then the profile editor's part.
    auto profile_bar = tk::Frame::create(window, {.height = 48, .corner_radius = 8, .fg_color = COLOR_BG_CARD});
    profile_bar->pack({.fill = "x", .padx = 15, .pady = {15, 5}});
    language_theme_ = std::make_unique<LanguageThemeControls>(
        *profile_bar, state.curr_theme, state.curr_lang,
        LanguageThemeControls::Commands{
            .on_language_changed = [this](const std::string& choice) { on_language_changed(choice); },
            .on_theme_switch_changed = [this](const std::string& theme) { on_theme_switch_changed(theme); }});
    profile_editor_ = std::make_unique<ProfileEditor>(
        state.config_data, text_lookup(), window,
        ProfileEditor::Commands{.open_history_viewer = [this] { open_history_viewer(); },
                                .clear_download_history = [this] { clear_download_history(); }});
    profile_editor_->build_bar(*profile_bar);
    profile_editor_->build_form(window);

    speed_panel_ = std::make_unique<SpeedPanel>(
        window, text_lookup(), state.config_data.get(settings::autostart_enabled),
        SpeedPanel::Commands{.on_autostart_toggled = [this] { on_autostart_toggled(); },
                             .open_advanced_settings = [this] { open_advanced_settings(); }});
    sync_view_ = std::make_unique<SyncView>(window, text_lookup(), [this] { toggle_auto_sync_mode(); });
    engine_controls_->attach(*speed_panel_, *sync_view_);
    engine_->show_saved_speed_limit();

    log_panel_ = std::make_unique<LogPanel>(text_lookup(), window, state.log_handler);
    log_panel_->build_card(window);
    sync_view_->build_cards(
        window, state.curr_lang,
        GroupCardsView::Actions{
            .toggle_group_pause = [this](const std::string& gkey,
                                         bool is_paused) { engine_->toggle_group_pause(gkey, is_paused); },
            .remove_group_tasks = [this](const std::string& gkey) { remove_group_tasks(gkey); }});

    // The status bar's contents: the update notice at the right, the log window's button in the
    // middle.
    auto right_box = row_frame(*bottom_status_bar);
    right_box->pack({.side = "right", .padx = 10});
    menu_->build_update_notice(*right_box);
    auto centre_box = row_frame(*bottom_status_bar);
    centre_box->pack({.side = "left", .expand = true});
    log_panel_->build_toggle(*centre_box);

    bind_sync_controls();
    apply_saved_transfer_settings();
    profile_editor_->load_active_profile_to_ui();
}

void BrisvaneApp::bind_sync_controls() {
    speed_panel_->bind_speed([this](double value) { on_speed_slider_changed(value); },
                             [this] { on_speed_entry_changed(); });
}

void BrisvaneApp::apply_saved_transfer_settings() {
    engine_->apply_saved_transfer_settings();
}

void BrisvaneApp::on_autostart_toggled() {
    const bool is_enable = speed_panel_->autostart_ticked();
    state_->config_data.set(settings::autostart_enabled, is_enable);
    set_autostart(is_enable);
}

}  // namespace brisvane
