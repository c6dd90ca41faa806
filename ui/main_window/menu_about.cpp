// The menu bar, the update check with its notice in the status bar, and the about dialog (also
// the first-run dialog in which the user accepts the terms).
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
    "8. OpenSSL (libcrypto) - Apache License 2.0";

}  // namespace

bool announces_new_version(std::string_view announced) {
    std::string_view current = APP_VERSION;
    if (current.starts_with('v')) current.remove_prefix(1);
    return !announced.empty() && announced != current;
}

void BrisvaneApp::_setup_menu_bar() {
    menu_bar = tk::MenuBar::create(*this);
    auto about_menu = menu_bar->add_cascade(tr("menu_about"));
    about_menu->add_command(tr("about"), [this] { show_about_dialog(false); });
    about_menu->add_command(tr("menu_check_update"), [this] { check_updates_manual(); });
    about_menu->add_command(tr("menu_contact"), [this] {
        tk::show_info(*this, tr("contact_title"),
                      std::string("Brisvane ") + APP_VERSION + "\nSupport: " + SUPPORT_EMAIL);
    });
}

void BrisvaneApp::check_updates_manual() {
    send_telemetry_event(config_data.record(), "click_check_update", {{"source", "menu_about"}});
    _async_check_version_update(true, true);
}

void BrisvaneApp::_async_check_version_update(bool force, bool is_manual) {
    lifeline_->check_version(force, is_manual);
}

void BrisvaneApp::Lifeline::check_version(bool force, bool is_manual) {
    {
        std::lock_guard lock(mutex);
        if (!app || (app->_version_check_done && !force)) return;
    }
    std::optional<std::string> announced;
    try {
        announced = fetch_announced_version();
    } catch (const std::exception& e) {
        log_debug(std::string("Version check failed: ") + e.what());
        return;
    }
    if (!announced) return;  // another 2xx status: no effect
    {
        std::lock_guard lock(mutex);
        if (!app) return;
        app->_version_check_done = true;
    }
    if (announces_new_version(*announced)) {
        post([version = *announced, is_manual](BrisvaneApp& a) { a.announce_version(version, is_manual); });
    } else if (is_manual) {
        post([](BrisvaneApp& a) { tk::show_info(a, a.tr("notice"), a.tr("update_notice_notice", APP_VERSION)); });
    }
}

void BrisvaneApp::announce_version(const std::string& version, bool is_manual) {
    latest_detected_version = version;
    lbl_update_notice->set_text(tr("bottom_update_notice", version));
    lbl_update_notice->set_cursor("hand2");
    lbl_update_notice->bind("<Button-1>", [](const tk::Event&) { open_download_page(); });
    if (is_manual) tk::show_info(*this, tr("notice"), tr("update_notice_found", version));
}

void BrisvaneApp::show_about_dialog(bool is_first_time) {
    if (about_window_instance && about_window_instance->exists()) {
        about_window_instance->lift();
        about_window_instance->focus_force();
        return;
    }
    auto window = tk::Toplevel::create(*this);
    about_window_instance = window;
    window->set_title(tr("about_title"));
    window->set_geometry("580x500");
    window->set_resizable(false, false);
    window->set_topmost(true);

    tk::LabelOptions name;
    name.text = "Brisvane";
    name.font = {"Helvetica", 18, "bold"};
    tk::Label::create(*window, name)->pack({.pady = {15, 2}});
    tk::LabelOptions version;
    version.text = std::string("Version ") + APP_VERSION;
    version.font = {"Helvetica", 12, ""};
    tk::Label::create(*window, version)->pack({.pady = {0, 5}});

    tk::TextBoxOptions box;
    box.width = 530;
    box.height = 240;
    auto text = tk::TextBox::create(*window, box);
    text->pack({.padx = 10, .pady = 5});
    const std::string about_text = "【" + tr("about_telemetry_title") + "】\n" + tr("about_telemetry_desc") + "\n\n" +
                                   "【" + tr("about_support_title") + "】\n" + tr("about_website") + ": " +
                                   OFFICIAL_DOMAIN + "\n" + tr("about_email") + ": " + SUPPORT_EMAIL + "\n\n" + "【" +
                                   tr("about_opensource_title") + "】\n" + OPEN_SOURCE_NOTICE;
    text->insert("1.0", about_text);
    text->set_state("disabled");

    if (is_first_time) {
        tk::CheckBoxOptions agree;
        agree.text = tr("dont_show_again");
        agree.font = {"Segoe UI", 12, ""};
        about_accept_box_ = tk::CheckBox::create(*window, agree);
        about_accept_box_->pack({.pady = {10, 5}});
        tk::ButtonOptions accept;
        accept.text = tr("accept_terms");
        accept.font = {"Segoe UI", 13, "bold"};
        accept.fg_color = "#28A745";
        accept.hover_color = "#218838";
        accept.width = 160;
        accept.height = 32;
        accept.command = [this] { _on_accept_first_time(); };
        tk::Button::create(*window, accept)->pack({.pady = 8});
    } else {
        about_accept_box_.reset();
        tk::ButtonOptions close;
        close.text = tr("close");
        close.width = 100;
        close.command = [w = std::weak_ptr<tk::Toplevel>(window)] {
            if (auto s = w.lock()) s->destroy();
        };
        tk::Button::create(*window, close)->pack({.pady = 15});
    }
}

void BrisvaneApp::_on_accept_first_time() {
    if (about_accept_box_ && about_accept_box_->get() == 1) {
        config_data.set(settings::first_time_terms_accepted, true);
    }
    if (about_window_instance) about_window_instance->destroy();
}

}  // namespace brisvane
