// The menu bar, the update check with its notice in the status bar, and the about dialog (also
// the first-run dialog in which the user accepts the terms).
#include "ui/main_window/menu_about.h"

#include <exception>

#include "base/logging.h"
#include "foundation/net/telemetry.h"
#include "foundation/net/vendor_service.h"
#include "ui/main_window/brisvane_app.h"
#include "ui/main_window/lifeline.h"

namespace brisvane {

namespace {

// The third-party components of the build and their licences, for the about text.
constexpr const char* OPEN_SOURCE_NOTICE =
    "1. aria2 - GNU General Public License v2.0 (GPLv2)\n"
    "2. Tcl/Tk - Tcl/Tk License (BSD-style)\n"
    "3. libcurl - curl License (MIT/X derivative)\n"
    "4. libX11 (Xlib) - MIT/X11 License\n"
    "5. Expat - MIT License\n"
    "6. nlohmann/json - MIT License\n"
    "7. libsodium - ISC License\n"
    "8. OpenSSL (libcrypto) - Apache License 2.0\n"
    "9. simdjson - Apache License 2.0";

}  // namespace

// There is no ordering of versions: any non-empty announcement that differs from APP_VERSION, with
// one leading 'v' dropped, counts as new. With APP_VERSION "vX", an announced "X" gives false and
// any other non-empty value gives true.
bool announces_new_version(std::string_view announced) {
    std::string_view current = APP_VERSION;
    if (current.starts_with('v')) current.remove_prefix(1);
    return !announced.empty() && announced != current;
}

MenuPanel::MenuPanel(tk::Root& window, AppState& state, TextLookup tr)
    : window_(window), state_(state), tr_(std::move(tr)) {}

// Each call creates a fresh menu bar, and refresh_ui_texts calls it after a language change. The
// texts come from tr_ at that moment.
void MenuPanel::setup_menu_bar(const Commands& commands) {
    w_.menu_bar = tk::MenuBar::create(window_);
    auto about_menu = w_.menu_bar->add_cascade(tr_("menu_about"));
    about_menu->add_command(tr_("about"), commands.show_about_dialog);
    about_menu->add_command(tr_("menu_check_update"), commands.check_updates_manual);
    // The contact box is built at click time, so its title follows the current language.
    about_menu->add_command(tr_("menu_contact"), [this] {
        tk::show_info(window_, tr_("contact_title"),
                      std::string("Brisvane ") + APP_VERSION + "\nSupport: " + SUPPORT_EMAIL);
    });
}

void MenuPanel::build_update_notice(tk::Widget& status_box) {
    w_.lbl_update_notice =
        tk::Label::create(status_box, {.text = "", .text_color = "#F59E0B", .font = {"Segoe UI", 12, "bold"}});
    w_.lbl_update_notice->pack({.side = "right", .padx = 5, .pady = 6});
}

// The version is kept in state so relabel_update_notice can re-text the notice later. The label
// becomes clickable to open the download page, and the message box appears only for manual checks.
void MenuPanel::announce_version(const std::string& version, bool is_manual) {
    state_.latest_detected_version = version;
    w_.lbl_update_notice->set_text(tr_("bottom_update_notice", version));
    w_.lbl_update_notice->set_cursor("hand2");
    w_.lbl_update_notice->bind("<Button-1>", [](const tk::Event&) { open_download_page(); });
    if (is_manual) tk::show_info(window_, tr_("notice"), tr_("update_notice_found", version));
}

void MenuPanel::announce_up_to_date() {
    tk::show_info(window_, tr_("notice"), tr_("update_notice_notice", APP_VERSION));
}

void MenuPanel::relabel_update_notice() {
    const auto& version = state_.latest_detected_version;
    // Nothing happens until a non-empty version has been announced.
    if (version && !version->empty()) w_.lbl_update_notice->set_text(tr_("bottom_update_notice", *version));
}

void MenuPanel::show_about_dialog(bool is_first_time, std::function<void()> on_accept) {
    // Only one about window is kept. If it still exists, it is raised and focused, and the new
    // `is_first_time` and `on_accept` are ignored.
    if (about_window_instance_ && about_window_instance_->exists()) {
        about_window_instance_->lift();
        about_window_instance_->focus_force();
        return;
    }
    auto window = tk::Toplevel::create(window_);
    about_window_instance_ = window;
    window->set_title(tr_("about_title"));
    window->set_geometry("580x500");
    window->set_resizable(false, false);
    window->set_topmost(true);
    tk::Label::create(*window, {.text = "Brisvane", .font = {"Helvetica", 18, "bold"}})->pack({.pady = {15, 2}});
    tk::Label::create(*window, {.text = std::string("Version ") + APP_VERSION, .font = {"Helvetica", 12, ""}})
        ->pack({.pady = {0, 5}});
    build_about_text(*window);

    if (is_first_time) {
        // The checkbox is kept in about_accept_box_ so that accept_first_time can read it when the
        // accept button runs `on_accept`.
        about_accept_box_ =
            tk::CheckBox::create(*window, {.text = tr_("dont_show_again"), .font = {"Segoe UI", 12, ""}});
        about_accept_box_->pack({.pady = {10, 5}});
        tk::Button::create(*window, {.text = tr_("accept_terms"),
                                     .width = 160,
                                     .height = 32,
                                     .fg_color = "#28A745",
                                     .hover_color = "#218838",
                                     .font = {"Segoe UI", 13, "bold"},
                                     .command = std::move(on_accept)})
            ->pack({.pady = 8});
    } else {
        // Cleared so that accept_first_time never reads a checkbox left over from an earlier
        // first-time window.
        about_accept_box_.reset();
        tk::Button::create(*window, {.text = tr_("close"),
                                     .width = 100,
                                     .command =
                                         [w = std::weak_ptr(window)] {
                                             // The window is held weakly, so the command does not
                                             // keep it alive and does nothing once it is gone.
                                             if (auto s = w.lock()) s->destroy();
                                         }})
            ->pack({.pady = 15});
    }
}

void MenuPanel::build_about_text(tk::Toplevel& window) {
    auto text = tk::TextBox::create(window, {.width = 530, .height = 240, .wrap = "word"});
    text->pack({.padx = 10, .pady = 5});
    // The text is assembled from the current translations when the dialog opens. An open dialog
    // does not follow a later language change.
    const std::string about_text = "【" + tr_("about_telemetry_title") + "】\n" + tr_("about_telemetry_desc") + "\n\n" +
                                   "【" + tr_("about_support_title") + "】\n" + tr_("about_website") + ": " +
                                   OFFICIAL_DOMAIN + "\n" + tr_("about_email") + ": " + SUPPORT_EMAIL + "\n\n" + "【" +
                                   tr_("about_opensource_title") + "】\n" + OPEN_SOURCE_NOTICE;
    text->insert("1.0", about_text);
    text->set_state("disabled");
}

void MenuPanel::accept_first_time() {
    // The acceptance is saved only when the box is ticked (get() returns 1). The window closes
    // either way.
    if (about_accept_box_ && about_accept_box_->get() == 1)
        state_.config_data.set(settings::first_time_terms_accepted, true);
    if (about_window_instance_) about_window_instance_->destroy();
}

void BrisvaneApp::_setup_menu_bar() {
    menu_->setup_menu_bar({.show_about_dialog = [this] { show_about_dialog(false); },
                           .check_updates_manual = [this] { check_updates_manual(); }});
}

void BrisvaneApp::check_updates_manual() {
    // The click is sent as a telemetry event, then a forced, manual check runs.
    send_telemetry_event(state_->config_data.record(), "click_check_update", {{"source", "menu_about"}});
    _async_check_version_update(true, true);
}

void BrisvaneApp::_async_check_version_update(bool force, bool is_manual) {
    // Goes through the lifeline, so the check can finish after the application has gone without
    // touching it.
    lifeline_->check_version(force, is_manual);
}

// Runs on the calling thread. The mutex is held only while reading or writing app state, never
// during the network fetch.
void BrisvaneApp::Lifeline::check_version(bool force, bool is_manual) {
    {
        std::lock_guard lock(mutex);
        // Unforced checks stop once a check has succeeded, and `force` bypasses that flag. The
        // check also stops if the window has ended.
        if (!app || (app->state()._version_check_done && !force)) return;
    }
    std::optional<std::string> announced;
    try {
        announced = fetch_announced_version();
    } catch (const std::exception& e) {
        // A failed fetch is only logged, and the done flag stays false, so a later unforced check
        // tries again.
        log_debug(std::string("Version check failed: ") + e.what());
        return;
    }
    if (!announced) return;  // another 2xx status: no effect
    {
        std::lock_guard lock(mutex);
        // The application may have ended during the fetch, so `app` is checked again before the
        // flag is set.
        if (!app) return;
        app->state()._version_check_done = true;
    }
    // Widget work is posted to the event loop, where post drops it if the application is gone. The
    // up-to-date message is shown only for manual checks.
    if (announces_new_version(*announced)) {
        post([version = *announced, is_manual](BrisvaneApp& a) { a.menu().announce_version(version, is_manual); });
    } else if (is_manual) {
        post([](BrisvaneApp& a) { a.menu().announce_up_to_date(); });
    }
}

void BrisvaneApp::show_about_dialog(bool is_first_time) {
    // The accept callback reaches accept_first_time only through the first-time dialog's button.
    menu_->show_about_dialog(is_first_time, [this] { _on_accept_first_time(); });
}

void BrisvaneApp::_on_accept_first_time() {
    menu_->accept_first_time();
}

}  // namespace brisvane
