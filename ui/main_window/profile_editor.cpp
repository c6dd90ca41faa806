/*
 * Builds the profile editor and keeps its strip and form in step with the stored list. build_bar
 * lays out the tab strip with its buttons, and build_form lays out the three-row form; both must
 * run before any other method, since every method reaches the widgets through w_. Each switch,
 * add, delete or save goes through settings_, then render_profile_tabs remakes the tabs and,
 * except after a save, load_active_profile_to_ui refills the form. The active profile index held
 * in the settings is the state all of them share, and the entries are read back only by
 * save_current_profile.
 */
#include "ui/main_window/profile_editor.h"

#include "app/profile_list.h"
#include "foundation/profiles.h"
#include "ui/dialogs/palette.h"
#include "ui/main_window/window_look.h"

namespace brisvane {

namespace {

// Colours of the tabs that are not active; the active tab takes COLOR_CARD_RUNNING_BORDER instead,
// and every tab uses the same hover colour.
const tk::Color kTabColor{"#D5D8DC", "#3A3A3A"};
const tk::Color kTabHover{"#ABB2B9", "#006688"};
// One arrow click moves the strip by this many units: negative for the left arrow, positive for
// the right one.
constexpr int kScrollUnits = 70;

// Clearing first makes the entry hold exactly `text`; inserting alone at position 0 would put the
// new text in front of whatever was there.
void show_text(tk::Entry& entry, const std::string& text) {
    entry.clear();
    entry.insert(0, text);
}

}  // namespace

// The one place where a profile's password is shown: in the form's entry, which masks it.
class SecretForPasswordEntry {
public:
    // The entry is masked by set_show("*") in build_form_rows, so the plain text placed here is
    // never shown as typed characters.
    static void show(tk::Entry& entry, const SecretText& password) { show_text(entry, password.clear_text({})); }
};

ProfileEditor::ProfileEditor(SettingsStore& settings, TextLookup tr, tk::Widget& owner, Commands commands)
    : settings_(settings), tr_(std::move(tr)), owner_(owner), commands_(std::move(commands)) {}

// Every button is packed with side "right", so the first one packed sits at the far right; from
// left to right the bar reads: tab strip, delete, add, ◀, ▶.
void ProfileEditor::build_bar(tk::Widget& profile_bar) {
    tk::ButtonOptions scroll;
    scroll.text = "▶";
    scroll.width = 26;
    scroll.height = 32;
    scroll.fg_color = tk::Color::transparent();
    scroll.text_color = COLOR_TEXT_MAIN;
    scroll.hover_color = {"#D5D8DC", "#3A3A3A"};
    scroll.command = [this] { scroll_profiles("right"); };
    w_.btn_scroll_right = tk::Button::create(profile_bar, scroll);
    w_.btn_scroll_right->pack({.side = "right", .padx = {1, 4}, .pady = 8});
    // The same options are reused, and only the text and the command change, so both arrows keep
    // the same size and colours.
    scroll.text = "◀";
    scroll.command = [this] { scroll_profiles("left"); };
    w_.btn_scroll_left = tk::Button::create(profile_bar, scroll);
    w_.btn_scroll_left->pack({.side = "right", .padx = {1, 1}, .pady = 8});

    w_.btn_add_profile = tk::Button::create(profile_bar, {.text = tr_("add_account"),
                                                          .width = 70,
                                                          .height = 30,
                                                          .fg_color = "#27AE60",
                                                          .hover_color = "#219653",
                                                          .command = [this] { add_new_profile(); }});
    w_.btn_add_profile->pack({.side = "right", .padx = {2, 6}, .pady = 8});
    w_.btn_del_profile = tk::Button::create(profile_bar, {.text = tr_("del_account"),
                                                          .width = 70,
                                                          .height = 30,
                                                          .fg_color = kRedButton,
                                                          .hover_color = kRedButtonHover,
                                                          .command = [this] { delete_current_profile(); }});
    w_.btn_del_profile->pack({.side = "right", .padx = {2, 2}, .pady = 8});

    // The strip is packed last and with expand, so it gets whatever width the four buttons leave.
    w_.scroll_profiles_frame = tk::ScrollableFrame::create(
        profile_bar, {.orientation = "horizontal", .height = 36, .fg_color = tk::Color::transparent()});
    w_.scroll_profiles_frame->pack({.side = "left", .fill = "both", .expand = true, .padx = 4, .pady = 2});
    // Emptied before the first render, so render_profile_tabs does not try to destroy tabs from an
    // earlier strip.
    w_.profile_buttons.clear();
    render_profile_tabs();
}

namespace {

// Each label and entry is packed from the left as it is made, so a row reads in creation order.
std::shared_ptr<tk::Label> form_label(tk::Widget& parent, const std::string& text) {
    auto label = tk::Label::create(parent, {.text = text, .text_color = COLOR_TEXT_MAIN});
    label->pack({.side = "left", .padx = 5});
    return label;
}

// With `fill`, the entry stretches over the row's free width. In build_form_rows, only the URL
// entry asks for it.
std::shared_ptr<tk::Entry> form_entry(tk::Widget& parent, int width, const std::string& placeholder = {},
                                      bool fill = false) {
    auto entry = tk::Entry::create(parent, {.width = width, .placeholder_text = placeholder});
    if (fill) entry->pack({.side = "left", .fill = "x", .expand = true, .padx = 5});
    else entry->pack({.side = "left", .padx = 5});
    return entry;
}

}  // namespace

void ProfileEditor::build_form(tk::Widget& window) {
    w_.settings_frame = tk::Frame::create(window, {.corner_radius = 10, .fg_color = COLOR_BG_CARD});
    w_.settings_frame->pack({.fill = "x", .padx = 15, .pady = 5});
    build_form_rows(*w_.settings_frame);
}

// Row one holds the name, row two the URL, user and password, and row three the folders and
// buttons. The widgets are stored in w_ so that relabel and the profile methods can reach them
// later.
void ProfileEditor::build_form_rows(tk::Widget& settings_frame) {
    auto row1 = row_frame(settings_frame);
    row1->pack({.fill = "x", .padx = 10, .pady = {5, 2}});
    w_.lbl_prof_name = form_label(*row1, tr_("profile_name"));
    w_.entry_prof_name = form_entry(*row1, 200);

    auto row2 = row_frame(settings_frame);
    row2->pack({.fill = "x", .padx = 10, .pady = 5});
    w_.lbl_url = form_label(*row2, tr_("webdav_url"));
    // The URL entry stretches, while the user and password entries keep their fixed width of 120.
    w_.entry_url = form_entry(*row2, 280, "dav.example.com 或 https://...", true);
    w_.lbl_user = form_label(*row2, tr_("username"));
    w_.entry_user = form_entry(*row2, 120);
    w_.lbl_pass = form_label(*row2, tr_("password"));
    w_.entry_pass = form_entry(*row2, 120);
    w_.entry_pass->set_show("*");

    auto row3 = row_frame(settings_frame);
    row3->pack({.fill = "x", .padx = 10, .pady = 5});
    w_.lbl_remote = form_label(*row3, tr_("remote_folder"));
    w_.entry_remote = form_entry(*row3, 180, "/ (預設根目錄)");
    w_.lbl_local = form_label(*row3, tr_("local_storage"));
    w_.entry_local = tk::Entry::create(*row3, {.width = 260});
    w_.btn_browse =
        tk::Button::create(*row3, {.text = tr_("browse"), .width = 50, .command = [this] { browse_local_path(); }});
    // The history buttons take the callbacks held in commands_ when the form is built; the editor
    // itself does nothing for them.
    w_.btn_hist = tk::Button::create(*row3, {.text = tr_("history"),
                                             .width = 80,
                                             .fg_color = kGreyButton,
                                             .hover_color = kGreyButtonHover,
                                             .text_color = COLOR_TEXT_MAIN,
                                             .command = commands_.open_history_viewer});
    w_.btn_clr_hist = tk::Button::create(*row3, {.text = tr_("clear_history"),
                                                 .width = 65,
                                                 .fg_color = kRedButton,
                                                 .hover_color = kRedButtonHover,
                                                 .command = commands_.clear_download_history});
    w_.btn_save_prof = tk::Button::create(*row3, {.text = tr_("save_profile"),
                                                  .width = 95,
                                                  .fg_color = kCyanButton,
                                                  .hover_color = kCyanButtonHover,
                                                  .command = [this] { save_current_profile(); }});
    // The buttons take their room first, from the right edge; the local folder entry, which
    // stretches over what is left, is packed last, so that where a language's texts make the row
    // too wide for the window the entry gets narrower instead of a button being cut. Seen from
    // the left the row reads: remote folder, local folder, browse, history, clear, save.
    w_.btn_save_prof->pack({.side = "right", .padx = 5});
    w_.btn_clr_hist->pack({.side = "right", .padx = 3});
    w_.btn_hist->pack({.side = "right", .padx = 3});
    w_.btn_browse->pack({.side = "right", .padx = 2});
    w_.entry_local->pack({.side = "left", .fill = "x", .expand = true, .padx = 5});
}

// Only fixed texts change. The tab names, the entries' contents and the two literal placeholders
// are left as they are.
void ProfileEditor::relabel() {
    w_.lbl_prof_name->set_text(tr_("profile_name"));
    w_.lbl_url->set_text(tr_("webdav_url"));
    w_.lbl_user->set_text(tr_("username"));
    w_.lbl_pass->set_text(tr_("password"));
    w_.lbl_remote->set_text(tr_("remote_folder"));
    w_.lbl_local->set_text(tr_("local_storage"));
    w_.btn_browse->set_text(tr_("browse"));
    w_.btn_hist->set_text(tr_("history"));
    w_.btn_clr_hist->set_text(tr_("clear_history"));
    w_.btn_save_prof->set_text(tr_("save_profile"));
    w_.btn_add_profile->set_text(tr_("add_account"));
    w_.btn_del_profile->set_text(tr_("del_account"));
}

// The tabs are rebuilt from scratch each time: the old buttons are destroyed and the list is
// emptied before new ones are made, so the strip never shows a stale or duplicated tab.
void ProfileEditor::render_profile_tabs() {
    for (const auto& button : w_.profile_buttons) button->destroy();
    w_.profile_buttons.clear();

    // The index is corrected before it is read, so `active` lies within the list when the tabs are
    // coloured.
    correct_active_profile_index(settings_);
    const std::size_t active = active_profile_index(settings_.record());
    const std::vector<ProfileRecord>& profiles = settings_.profiles();
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        // With three profiles and active index 1, three tabs are made, and only the second gets
        // the highlight colour. Each tab captures its own i by value, so a click selects that
        // position until the next render replaces the tabs.
        auto tab = tk::Button::create(*w_.scroll_profiles_frame,
                                      {.text = profile_display_name(profiles[i], i),
                                       .width = 95,
                                       .height = 30,
                                       .fg_color = i == active ? tk::Color(COLOR_CARD_RUNNING_BORDER) : kTabColor,
                                       .hover_color = kTabHover,
                                       .text_color = COLOR_TEXT_MAIN,
                                       .command = [this, i] { switch_profile(i); }});
        tab->pack({.side = "left", .padx = 3, .pady = 2});
        w_.profile_buttons.push_back(std::move(tab));
    }
}

void ProfileEditor::switch_profile(std::size_t index) {
    // The index is stored first, because the render reads it to pick the highlighted tab, and the
    // form load reads it to pick the profile.
    settings_.set(settings::active_profile_index, static_cast<long long>(index));
    render_profile_tabs();
    load_active_profile_to_ui();
}

void ProfileEditor::load_active_profile_to_ui() {
    const std::vector<ProfileRecord>& profiles = settings_.profiles();
    // With no profile there is nothing to index, so the form keeps its current contents.
    if (profiles.empty()) return;
    // Works on a normalised copy; the stored record is not changed by loading.
    const ProfileRecord profile = sanitize_profile_data(profiles[active_profile_index(settings_.record())]);
    show_text(*w_.entry_prof_name, profile.name);
    show_text(*w_.entry_url, profile.webdav_url);
    show_text(*w_.entry_user, profile.username);
    SecretForPasswordEntry::show(*w_.entry_pass, profile.password);
    show_text(*w_.entry_remote, profile.remote_folder);
    show_text(*w_.entry_local, profile.local_download_path);
}

void ProfileEditor::save_current_profile() {
    const std::vector<ProfileRecord>& profiles = settings_.profiles();
    if (profiles.empty()) return;
    // The form replaces the record at the active index. profile_from_form builds the new record
    // from the six entries together with the stored record at that index.
    const std::size_t index = active_profile_index(settings_.record());
    const ProfileForm form{w_.entry_prof_name->get(),        w_.entry_url->get(),    w_.entry_user->get(),
                           SecretText(w_.entry_pass->get()), w_.entry_remote->get(), w_.entry_local->get()};
    ProfileRecord record = profile_from_form(form, profiles[index], index);
    // The name is copied before the record is moved into the change below, because the messages
    // still need it afterwards.
    const std::string name = record.name;
    // The URL and the remote folder show what was stored; the other entries keep what was typed.
    show_text(*w_.entry_url, record.webdav_url);
    show_text(*w_.entry_remote, record.remote_folder);
    // Called while `record` still holds its data, before the move.
    log_profile_gaps(record);
    std::string error;
    // change() reports failure through its return value and fills `error`, which becomes the
    // warning text.
    const bool saved =
        settings_.change([&](ConfigRecord& config) { config.replace_profile(index, std::move(record)); }, &error);
    // Re-rendered whether or not the write succeeded, since the profile's name, and so its tab
    // text, may have changed.
    render_profile_tabs();
    // A settings file that could not be written is said as such: the change would not survive a
    // restart.
    if (saved) tk::show_info(owner_, tr_("success"), "[" + name + "] " + tr_("save_success"));
    else tk::show_warning(owner_, tr_("warning"), "[" + name + "] " + error);
}

void ProfileEditor::add_new_profile() {
    // The number is taken before appending. With two profiles, the new one is made from
    // tr_("default_profile_prefix", 3), and it becomes active at index 2, the last place in the
    // list.
    const std::size_t number = settings_.profiles().size() + 1;
    settings_.change([&](ConfigRecord& config) {
        config.append_profile(new_profile(tr_("default_profile_prefix", number)));
        set_active_profile_index(config, config.profiles().size() - 1);
    });
    // The strip is remade and the form is refilled, so the form now shows the new profile's
    // defaults.
    render_profile_tabs();
    load_active_profile_to_ui();
}

void ProfileEditor::delete_current_profile() {
    // At least one profile always remains: with one or none, only a warning is shown.
    if (settings_.profiles().size() <= 1) {
        tk::show_warning(owner_, tr_("warning"), tr_("del_warning"));
        return;
    }
    const std::size_t index = active_profile_index(settings_.record());
    // The display name is read before removal so that the question can name the profile being
    // deleted.
    const std::string name = profile_display_name(settings_.profiles()[index], index);
    if (!tk::ask_yes_no(owner_, tr_("del_confirm_title"), tr_("del_confirm_msg", name))) return;
    // After removal, the profile before the deleted one becomes active. With three profiles and
    // active index 2, index 1 is selected. Deleting index 0 keeps 0 selected, which is now the
    // former second profile.
    settings_.change([index](ConfigRecord& config) {
        config.remove_profile(index);
        set_active_profile_index(config, index > 0 ? index - 1 : 0);
    });
    render_profile_tabs();
    load_active_profile_to_ui();
}

void ProfileEditor::browse_local_path() {
    const std::string folder = tk::ask_directory(owner_);
    // An empty result means the chooser was cancelled, and the entry keeps what it had.
    if (!folder.empty()) show_text(*w_.entry_local, folder);
}

void ProfileEditor::scroll_profiles(const std::string& direction) {
    // Any direction other than "left" scrolls to the right.
    w_.scroll_profiles_frame->scroll(direction == "left" ? -kScrollUnits : kScrollUnits);
}

}  // namespace brisvane
