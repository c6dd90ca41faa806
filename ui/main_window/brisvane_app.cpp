// Construction of the application object, closing and quitting, and the openers that keep each
// secondary window single.
#include "ui/main_window/brisvane_app.h"

#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>

#include "base/logging.h"
#include "base/utf8_path.h"
#include "foundation/net/telemetry.h"
#include "foundation/net/vendor_service.h"
#include "sync/daemon.h"
#include "ui/dialogs/advanced_settings.h"
#include "ui/dialogs/history_viewer.h"
#include "ui/dialogs/palette.h"
#include "ui/main_window/lifeline.h"

namespace brisvane {

std::shared_ptr<BrisvaneApp> BrisvaneApp::create(tk::App& tk_app, Options options) {
    return tk::Root::create<BrisvaneApp>(tk_app, std::move(options));
}

// The settings, the history, the language, the theme and the daemon client come from AppState;
// the window follows in build().
BrisvaneApp::BrisvaneApp(tk::App& tk_app, Options options)
    : tk::Root(tk_app, COLOR_BG_MAIN),
      AppState(options.rpc_url),
      options_(std::move(options)),
      lifeline_(std::make_shared<Lifeline>()) {}

void BrisvaneApp::build() {
    tk::Root::build();
    lifeline_->app = this;
    lifeline_->poster = app().poster();
    set_title(tr("app_title") + " " + APP_VERSION);
    set_geometry("1100x850");
    set_minsize(1050, 750);
    try {
        const std::string icon = get_resource_path("app.ico");
        if (std::filesystem::exists(path_from_utf8(icon))) set_icon_file(icon);
    } catch (const std::exception& e) {
        log_warning(std::string("Failed to load window icon: ") + e.what());
    }
    app().set_appearance_mode(curr_theme);
    set_fg_color(COLOR_BG_MAIN);

    aria2_process = options_.start_daemon ? options_.start_daemon(config_data.record(), aria2)
                                          : start_aria2_daemon(config_data.record(), options_.aria2_path, aria2);
    make_sync_engine();

    _setup_menu_bar();
    setup_ui();

    attach_log_handler([life = lifeline_](const std::string& line) { life->post_line(line); });
    log_info(std::string("=== Brisvane ") + APP_VERSION + " System Started ===");

    fetch_remote_config(true);
    poll_timer_ = app().after(1200, [this] { ui_update_loop(); });
    for (const auto& feature : options_.features) feature->start(*this);

    std::thread([life = lifeline_] { life->check_version(false, false); }).detach();

    send_telemetry_event(config_data.record(), "app_launch");

    if (!config_data.get(settings::first_time_terms_accepted))
        first_run_timer_ = app().after(600, [this] { show_about_dialog(true); });
}

BrisvaneApp::~BrisvaneApp() {
    on_destroy();
}

void BrisvaneApp::on_destroy() {
    {
        std::lock_guard lock(lifeline_->mutex);
        lifeline_->app = nullptr;
    }
    // The icon goes with the window, however the window ends (destroy_app stopped it already).
    if (tray_icon && !ended_) {
        try {
            tray_icon->stop();
        } catch (...) {}
    }
    if (log_handler) {
        remove_log_handler(log_handler);
        log_handler.reset();
    }
    if (first_run_timer_) {
        app().after_cancel(first_run_timer_);
        first_run_timer_ = 0;
    }
    if (poll_timer_) {
        app().after_cancel(poll_timer_);
        poll_timer_ = 0;
    }
    // The crawlers read this object's state: have them stop at their next check rather than
    // go on past its end.
    auto_sync_active = false;
}

void BrisvaneApp::on_closing() {
    // The tray icon is the way back to a hidden window: without it, closing quits.
    if (options_.tray_available && tray_icon) withdraw();
    else destroy_app();
}

void BrisvaneApp::destroy_app() {
    log_info("=== Brisvane Terminated ===");
    if (tray_icon) {
        try {
            tray_icon->stop();
        } catch (...) {}
    }
    kill_existing_aria2(options_.aria2_path);
    ended_ = true;
    tk::App& loop = app();
    const auto keep = shared_from_this();  // the window's end would free this object
    destroy();
    loop.quit();
}

void BrisvaneApp::open_single(std::shared_ptr<tk::Toplevel>& instance, const SecondaryWindowFactory& factory) {
    if (instance && instance->exists()) {
        instance->lift();
        instance->focus_force();
        return;
    }
    instance = factory(*this);
}

void BrisvaneApp::open_history_viewer() {
    open_single(history_window_instance, options_.make_history_viewer);
}

void BrisvaneApp::open_advanced_settings() {
    open_single(adv_window_instance, options_.make_advanced_settings);
}

void BrisvaneApp::save_history_callback() const {
    save_history(downloaded_history);
}

TextLookup BrisvaneApp::text_lookup() const {
    return TextLookup(
        [this](std::string_view key, std::span<const TrArg> args) { return brisvane::tr(curr_lang, key, args); });
}

SecondaryWindowFactory history_viewer_factory() {
    // What a window derived from the history serves the next one while the history stays.
    return [cache = std::make_shared<HistoryIndexCache>()](BrisvaneApp& app) -> std::shared_ptr<tk::Toplevel> {
        return HistoryViewerWindow::create(
            app, app, app.downloaded_history, [&app] { app.save_history_callback(); }, app.text_lookup(), cache);
    };
}

SecondaryWindowFactory advanced_settings_factory() {
    return [](BrisvaneApp& app) -> std::shared_ptr<tk::Toplevel> {
        return AdvancedSettingsDialog::create(app, app, app.sync_engine(), app.text_lookup());
    };
}

}  // namespace brisvane
