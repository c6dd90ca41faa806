#include "ui/main_window/profile_editor.h"

#include "app/profile_list.h"
#include "foundation/profiles.h"
#include "ui/dialogs/palette.h"

namespace brisvane {

namespace {

const tk::Color kTabColor{"#D5D8DC", "#3A3A3A"};
const tk::Color kTabHover{"#ABB2B9", "#006688"};
constexpr int kScrollUnits = 70;

void show_text(tk::Entry& entry, const std::string& text) {
    entry.clear();
    entry.insert(0, text);
}

}  // namespace

// The one place where a profile's password is shown: in the form's entry, which masks it.
class SecretForPasswordEntry {
public:
    static void show(tk::Entry& entry, const SecretText& password) { show_text(entry, password.clear_text({})); }
};

void ProfileEditor::layout_made(BrisvaneApp& app) {
    app_ = &app;
    app.btn_scroll_left->set_command([this] { scroll_profiles("left"); });
    app.btn_scroll_right->set_command([this] { scroll_profiles("right"); });
    app.btn_add_profile->set_command([this] { add_new_profile(); });
    app.btn_del_profile->set_command([this] { delete_current_profile(); });
    app.btn_browse->set_command([this] { browse_local_path(); });
    app.btn_save_prof->set_command([this] { save_current_profile(); });
    render_profile_tabs();
    load_active_profile_to_ui();
}

void ProfileEditor::language_changed(BrisvaneApp&) {
    render_profile_tabs();
}

void ProfileEditor::render_profile_tabs() {
    BrisvaneApp& app = *app_;
    for (const auto& button : app.profile_buttons) button->destroy();
    app.profile_buttons.clear();

    correct_active_profile_index(app.config_data);
    const std::size_t active = active_profile_index(app.config_data.record());
    const std::vector<ProfileRecord>& profiles = app.config_data.profiles();
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        auto tab = tk::Button::create(*app.scroll_profiles_frame,
                                      {.text = profile_display_name(profiles[i], i),
                                       .width = 95,
                                       .height = 30,
                                       .fg_color = i == active ? tk::Color(COLOR_CARD_RUNNING_BORDER) : kTabColor,
                                       .hover_color = kTabHover,
                                       .text_color = COLOR_TEXT_MAIN,
                                       .command = [this, i] { switch_profile(i); }});
        tab->pack({.side = "left", .padx = 3, .pady = 2});
        app.profile_buttons.push_back(std::move(tab));
    }
}

void ProfileEditor::switch_profile(std::size_t index) {
    app_->config_data.set(settings::active_profile_index, static_cast<long long>(index));
    render_profile_tabs();
    load_active_profile_to_ui();
}

void ProfileEditor::load_active_profile_to_ui() {
    BrisvaneApp& app = *app_;
    const std::vector<ProfileRecord>& profiles = app.config_data.profiles();
    if (profiles.empty()) return;
    const ProfileRecord profile = sanitize_profile_data(profiles[active_profile_index(app.config_data.record())]);
    show_text(*app.entry_prof_name, profile.name);
    show_text(*app.entry_url, profile.webdav_url);
    show_text(*app.entry_user, profile.username);
    SecretForPasswordEntry::show(*app.entry_pass, profile.password);
    show_text(*app.entry_remote, profile.remote_folder);
    show_text(*app.entry_local, profile.local_download_path);
}

void ProfileEditor::save_current_profile() {
    BrisvaneApp& app = *app_;
    const std::vector<ProfileRecord>& profiles = app.config_data.profiles();
    if (profiles.empty()) return;
    const std::size_t index = active_profile_index(app.config_data.record());
    const ProfileForm form{app.entry_prof_name->get(), app.entry_url->get(),    app.entry_user->get(),
                           SecretText(app.entry_pass->get()), app.entry_remote->get(), app.entry_local->get()};
    ProfileRecord record = profile_from_form(form, profiles[index], index);
    const std::string name = record.name;
    // The URL and the remote folder show what was stored; the other entries keep what was typed.
    show_text(*app.entry_url, record.webdav_url);
    show_text(*app.entry_remote, record.remote_folder);
    log_profile_gaps(record);
    std::string error;
    const bool saved = app.config_data.change(
        [&](ConfigRecord& config) { config.replace_profile(index, std::move(record)); }, &error);
    render_profile_tabs();
    // A settings file that could not be written is said as such: the change would not survive a
    // restart.
    if (saved) tk::show_info(app, app.tr("success"), "[" + name + "] " + app.tr("save_success"));
    else tk::show_warning(app, app.tr("warning"), "[" + name + "] " + error);
}

void ProfileEditor::add_new_profile() {
    BrisvaneApp& app = *app_;
    const std::size_t number = app.config_data.profiles().size() + 1;
    app.config_data.change([&](ConfigRecord& config) {
        config.append_profile(new_profile(app.tr("default_profile_prefix", number)));
        set_active_profile_index(config, config.profiles().size() - 1);
    });
    render_profile_tabs();
    load_active_profile_to_ui();
}

void ProfileEditor::delete_current_profile() {
    BrisvaneApp& app = *app_;
    if (app.config_data.profiles().size() <= 1) {
        tk::show_warning(app, app.tr("warning"), app.tr("del_warning"));
        return;
    }
    const std::size_t index = active_profile_index(app.config_data.record());
    const std::string name = profile_display_name(app.config_data.profiles()[index], index);
    if (!tk::ask_yes_no(app, app.tr("del_confirm_title"), app.tr("del_confirm_msg", name))) return;
    app.config_data.change([index](ConfigRecord& config) {
        config.remove_profile(index);
        set_active_profile_index(config, index > 0 ? index - 1 : 0);
    });
    render_profile_tabs();
    load_active_profile_to_ui();
}

void ProfileEditor::browse_local_path() {
    const std::string folder = tk::ask_directory(*app_);
    if (!folder.empty()) show_text(*app_->entry_local, folder);
}

void ProfileEditor::scroll_profiles(const std::string& direction) {
    app_->scroll_profiles_frame->scroll(direction == "left" ? -kScrollUnits : kScrollUnits);
}

}  // namespace brisvane
