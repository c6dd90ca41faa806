#pragma once
// The menu bar of the main window with its About menu, the update notice in the status bar, and
// the about dialog (also the first-run dialog in which the user accepts the terms).
#include <functional>
#include <memory>
#include <string>

#include "app/app_state.h"
#include "ui/dialogs/text_lookup.h"
#include "ui/toolkit/toolkit.h"

namespace brisvane {

class MenuPanel {
public:
    struct Commands {
        std::function<void()> show_about_dialog;
        std::function<void()> check_updates_manual;
    };

    // The menu bar and the dialogs of `window` over the application's `state`.
    MenuPanel(tk::Root& window, AppState& state, TextLookup tr);

    // Makes the menu bar anew in the current language, in place of the one there was.
    void setup_menu_bar(const Commands& commands);
    // The update notice, an empty orange label at the right of `status_box`.
    void build_update_notice(tk::Widget& status_box);

    // A newer version found: stored, shown in the notice (a click opens the download page) and,
    // for a check the user asked for, said in a box.
    void announce_version(const std::string& version, bool is_manual);
    // A check the user asked for found no newer version.
    void announce_up_to_date();
    // The notice in the current language, when a newer version was found.
    void relabel_update_notice();

    // Opens the about dialog (in its first-run form with the accept button), or raises the open
    // one.
    void show_about_dialog(bool is_first_time, std::function<void()> on_accept);
    // The first-run form's accept button: with the box ticked, the terms stay accepted.
    void accept_first_time();

    // The dialog now or last open (nullptr before the first).
    const std::shared_ptr<tk::Toplevel>& about_window_instance() const { return about_window_instance_; }

    // For tests: the widgets.
    struct Widgets {
        std::shared_ptr<tk::MenuBar> menu_bar;
        std::shared_ptr<tk::Label> lbl_update_notice;
    };
    const Widgets& test_widgets() const { return w_; }

private:
    void build_about_text(tk::Toplevel& window);

    tk::Root& window_;
    AppState& state_;
    TextLookup tr_;
    Widgets w_;
    std::shared_ptr<tk::Toplevel> about_window_instance_;
    std::shared_ptr<tk::CheckBox> about_accept_box_;
};

}  // namespace brisvane
