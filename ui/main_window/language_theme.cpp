// Switching the language and the theme while the program runs: the choice is saved at once and
// the window is re-texted or recoloured in place.
#include "ui/main_window/language_theme.h"

#include "i18n/languages.h"
#include "ui/main_window/brisvane_app.h"
#include "ui/main_window/log_panel.h"
#include "ui/main_window/menu_about.h"
#include "ui/main_window/profile_editor.h"
#include "ui/main_window/speed_panel.h"
#include "ui/main_window/sync_view.h"

namespace brisvane {

// The toggle is packed with side right before the menu, so it takes the bar's far right edge and
// the language menu lands just to its left. Both commands are moved out of `commands`, which holds
// neither afterwards.
LanguageThemeControls::LanguageThemeControls(tk::Widget& profile_bar, const std::string& curr_theme,
                                             const std::string& curr_lang, Commands commands) {
    w_.btn_theme_toggle =
        HorizontalThemeToggle::create(profile_bar, curr_theme, std::move(commands.on_theme_switch_changed));
    w_.btn_theme_toggle->pack({.side = "right", .padx = {4, 12}, .pady = 7});

    tk::OptionMenuOptions lang;
    // The menu lists the labels of LANGUAGE_LABELS in that order, not the codes.
    // on_language_changed maps the chosen label back with get_code_from_label.
    for (const auto& [code, label] : LANGUAGE_LABELS) lang.values.emplace_back(label);
    lang.width = 150;
    lang.height = 32;
    lang.fg_color = "#1f538d";
    lang.button_color = "#14375e";
    lang.text_color = "#FFFFFF";
    lang.command = std::move(commands.on_language_changed);
    w_.opt_lang = tk::OptionMenu::create(profile_bar, lang);
    w_.opt_lang->pack({.side = "right", .padx = 4, .pady = 8});
    w_.opt_lang->set(get_label_from_code(curr_lang));
}

void BrisvaneApp::on_language_changed(const std::string& choice) {
    // The code is stored and saved to the config before anything is re-texted.
    state_->curr_lang = get_code_from_label(choice);
    state_->config_data.set(settings::language, state_->curr_lang);
    refresh_ui_texts();
}

void BrisvaneApp::refresh_ui_texts() {
    window_->set_title(tr("app_title") + " " + APP_VERSION);
    // This calls setup_menu_bar, which creates a whole new menu bar in the current language.
    _setup_menu_bar();
    profile_editor_->relabel();
    speed_panel_->relabel();
    log_panel_->relabel();

    apply_saved_transfer_settings();
    menu_->relabel_update_notice();
    // The text is picked from auto_sync_active, so the row keeps its running or paused state in
    // the new language.
    sync_view_->set_sync_text(tr(state_->auto_sync_active ? "sync_running" : "sync_paused"));
    profile_editor_->render_profile_tabs();
}

void BrisvaneApp::on_theme_switch_changed(const std::string& new_theme) {
    state_->curr_theme = new_theme;
    // The theme is saved first, then set_appearance_mode recolours the open widgets.
    state_->config_data.set(settings::theme, state_->curr_theme);
    tk_app_.set_appearance_mode(state_->curr_theme);
}

}  // namespace brisvane
