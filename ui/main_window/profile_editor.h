#pragma once
// The connection-profile editor of the main window: the strip of profile tabs with the active one
// highlighted and its scroll buttons, and the form of six entries that shows the active profile,
// with add, delete, save and the local-folder chooser. The form is a copy: typing changes nothing
// stored until Save; switching, adding and deleting refill it from the stored records. Each change
// of the list is written to the settings file at once. Every method runs on the event-loop thread.
#include <cstddef>
#include <string>

#include "ui/main_window/brisvane_app.h"

namespace brisvane {

class ProfileEditor final : public WindowFeature {
public:
    // Binds the profile bar's and the form's buttons, fills the strip and then the form. Give this
    // feature after the one that applies the saved transfer settings: the form is filled last.
    void layout_made(BrisvaneApp& app) override;
    // Tab texts are profile names: the strip is made again, the form is left as it is.
    void language_changed(BrisvaneApp& app) override;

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

private:
    BrisvaneApp* app_ = nullptr;
};

}  // namespace brisvane
