#pragma once
// The connection-profile editor of the main window: the strip of profile tabs with the active one
// highlighted and its scroll buttons, and the form of six entries that shows the active profile,
// with add, delete, save and the local-folder chooser (and the history buttons that sit in its
// last row). The form is a copy: typing changes nothing stored until Save; switching, adding and
// deleting refill it from the stored records. Each change of the list is written to the settings
// file at once. Every method runs on the event-loop thread.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/settings_store.h"
#include "ui/dialogs/text_lookup.h"
#include "ui/toolkit/toolkit.h"

namespace brisvane {

class ProfileEditor {
public:
    struct Commands {
        std::function<void()> open_history_viewer;
        std::function<void()> clear_download_history;
    };

    // The editor of the profiles of `settings`; its message boxes and folder chooser are owned
    // by `owner` (the main window).
    ProfileEditor(SettingsStore& settings, TextLookup tr, tk::Widget& owner, Commands commands);

    // The profile bar's part, packed from its right edge inwards after what it holds: the scroll
    // buttons, add and delete, and the tab strip, filled.
    void build_bar(tk::Widget& profile_bar);
    // The form, at the bottom of what `window` holds so far (the form stays empty until shown).
    void build_form(tk::Widget& window);

    // Makes the strip again from the stored list, correcting an active index that lies outside it
    // (in memory only).
    void render_profile_tabs();
    // Selects the profile at `index`: the strip, the form, and the settings file.
    void switch_profile(std::size_t index);
    // Fills the form from the active profile (normalised; the stored record is not changed). With
    // no profile at all, the form keeps what it shows.
    void load_active_profile_to_ui();
    // Puts the form in place of the active profile's record, saves, and tells the user.
    void save_current_profile();
    // Appends a new profile named by the count, selects it and saves.
    void add_new_profile();
    // Deletes the active profile after a question; the last one is never deleted.
    void delete_current_profile();
    // Puts a folder the user picks into the local-folder entry (nothing stored until Save).
    void browse_local_path();
    // Scrolls the tab strip by 70 units, to the left for "left", else to the right.
    void scroll_profiles(const std::string& direction);

    // The texts of the form and of the bar's buttons in the current language.
    void relabel();

    // For tests: the widgets.
    struct Widgets {
        std::shared_ptr<tk::Button> btn_scroll_right, btn_scroll_left, btn_add_profile, btn_del_profile;
        std::shared_ptr<tk::ScrollableFrame> scroll_profiles_frame;
        std::vector<std::shared_ptr<tk::Button>> profile_buttons;
        std::shared_ptr<tk::Frame> settings_frame;
        std::shared_ptr<tk::Label> lbl_prof_name, lbl_url, lbl_user, lbl_pass, lbl_remote, lbl_local;
        std::shared_ptr<tk::Entry> entry_prof_name, entry_url, entry_user, entry_pass, entry_remote, entry_local;
        std::shared_ptr<tk::Button> btn_browse, btn_hist, btn_clr_hist, btn_save_prof;
    };
    const Widgets& test_widgets() const { return w_; }

private:
    void build_form_rows(tk::Widget& settings_frame);

    SettingsStore& settings_;
    TextLookup tr_;
    tk::Widget& owner_;
    Commands commands_;
    Widgets w_;
};

}  // namespace brisvane
