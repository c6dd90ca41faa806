// Switching the language and the theme while the program runs: the choice is saved at once and
// the window is re-texted or recoloured in place.
#include "i18n/languages.h"
#include "ui/main_window/brisvane_app.h"

namespace brisvane {

void BrisvaneApp::on_language_changed(const std::string& choice) {
    curr_lang = get_code_from_label(choice);
    config_data.set(settings::language, curr_lang);
    refresh_ui_texts();
}

void BrisvaneApp::refresh_ui_texts() {
    set_title(tr("app_title") + " " + APP_VERSION);
    _setup_menu_bar();

    lbl_prof_name->set_text(tr("profile_name"));
    lbl_url->set_text(tr("webdav_url"));
    lbl_user->set_text(tr("username"));
    lbl_pass->set_text(tr("password"));
    lbl_remote->set_text(tr("remote_folder"));
    lbl_local->set_text(tr("local_storage"));
    btn_browse->set_text(tr("browse"));
    btn_hist->set_text(tr("history"));
    btn_clr_hist->set_text(tr("clear_history"));
    btn_save_prof->set_text(tr("save_profile"));
    chk_autostart->set_text(tr("autostart"));
    btn_add_profile->set_text(tr("add_account"));
    btn_del_profile->set_text(tr("del_account"));
    lbl_limit_title->set_text(tr("speed_limit"));
    lbl_unit->set_text(tr("unit_text"));
    entry_limit_val->set_placeholder_text(tr("speed_ph"));
    btn_adv->set_text(tr("btn_adv_settings"));
    tooltip_limit->update_text(tr("speed_tooltip"));
    btn_clear_log->set_text(tr("log_clear"));
    btn_copy_log->set_text(tr("log_copy"));
    btn_shrink_log->set_text(tr("log_shrink"));
    btn_expand_log->set_text(tr("log_expand"));
    btn_toggle_log->set_text(tr("btn_log_window"));

    apply_saved_transfer_settings();
    if (latest_detected_version && !latest_detected_version->empty())
        lbl_update_notice->set_text(tr("bottom_update_notice", *latest_detected_version));
    btn_sync->set_text(tr(auto_sync_active ? "sync_running" : "sync_paused"));

    for (const auto& feature : options_.features) feature->language_changed(*this);
}

void BrisvaneApp::on_theme_switch_changed(const std::string& new_theme) {
    curr_theme = new_theme;
    config_data.set(settings::theme, curr_theme);
    app().set_appearance_mode(curr_theme);
}

}  // namespace brisvane
