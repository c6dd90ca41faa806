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
#include "ui/main_window/engine_controls.h"
#include "ui/main_window/language_theme.h"
#include "ui/main_window/lifeline.h"
#include "ui/main_window/log_panel.h"
#include "ui/main_window/menu_about.h"
#include "ui/main_window/profile_editor.h"
#include "ui/main_window/speed_panel.h"
#include "ui/main_window/sync_view.h"
#include "ui/main_window/tray_panel.h"

namespace brisvane {

namespace {

// The main window: Tk's root window, which tells the application when it ends (destroyed by
// the program, or at the end of the event loop's App).
class MainWindow final : public tk::Root {
public:
    static std::shared_ptr<MainWindow> create(tk::App& app, std::function<void()> on_end) {
        return tk::Root::create<MainWindow>(app, std::move(on_end));
    }

private:
    friend struct tk::Maker<MainWindow>;
    MainWindow(tk::App& app, std::function<void()> on_end) : tk::Root(app, COLOR_BG_MAIN), on_end_(std::move(on_end)) {}
    void build() { tk::Root::build(); }
    void on_destroy() override {
        if (auto on_end = std::exchange(on_end_, nullptr)) on_end();
    }

    std::function<void()> on_end_;
};

}  // namespace

std::shared_ptr<BrisvaneApp> BrisvaneApp::create(tk::App& tk_app, Options options) {
    std::shared_ptr<BrisvaneApp> app(new BrisvaneApp(tk_app, std::move(options)));
    app->build();
    return app;
}

// The window first, then the settings, the history, the language, the theme and the daemon
// client (AppState); the rest follows in build().
BrisvaneApp::BrisvaneApp(tk::App& tk_app, Options options)
    : tk_app_(tk_app),
      options_(std::move(options)),
      lifeline_(std::make_shared<Lifeline>()),
      window_(MainWindow::create(tk_app, [this] { window_ended(); })),
      state_(std::make_unique<AppState>(options_.rpc_url)),
      tray_(std::make_unique<TrayPanel>()) {}

void BrisvaneApp::build() {
    lifeline_->app = this;
    lifeline_->poster = tk_app_.poster();
    set_up_window();

    AppState& state = *state_;
    state.aria2_process = options_.start_daemon
                              ? options_.start_daemon(state.config_data.record(), state.aria2)
                              : start_aria2_daemon(state.config_data.record(), options_.aria2_path, state.aria2);
    engine_controls_ = std::make_unique<EngineControls>();
    EngineServices services = default_engine_services(state);
    services.post_to_loop = tk_app_.poster();
    engine_ = std::make_unique<SyncEngine>(state, state.aria2, *engine_controls_, std::move(services));

    menu_ = std::make_unique<MenuPanel>(*window_, state, text_lookup());
    _setup_menu_bar();
    setup_ui();

    state.attach_log_handler([life = lifeline_](const std::string& line) { life->post_line(line); });
    log_info(std::string("=== Brisvane ") + APP_VERSION + " System Started ===");

    fetch_remote_config(true);
    arm_poll_timer();
    if (options_.tray_available) setup_tray_icon();

    std::thread([life = lifeline_] { life->check_version(false, false); }).detach();

    send_telemetry_event(state.config_data.record(), "app_launch");

    if (!state.config_data.get(settings::first_time_terms_accepted))
        first_run_timer_ = tk_app_.after(600, [this] { show_about_dialog(true); });
}

// Title, size, icon, appearance and colour of the window.
void BrisvaneApp::set_up_window() {
    tk::Root& window = *window_;
    window.set_title(tr("app_title") + " " + APP_VERSION);
    window.set_geometry("1100x850");
    window.set_minsize(1050, 750);
    try {
        const std::string icon = get_resource_path("app.ico");
        if (std::filesystem::exists(path_from_utf8(icon))) window.set_icon_file(icon);
    } catch (const std::exception& e) {
        log_warning(std::string("Failed to load window icon: ") + e.what());
    }
    tk_app_.set_appearance_mode(state_->curr_theme);
    window.set_fg_color(COLOR_BG_MAIN);
}

BrisvaneApp::~BrisvaneApp() {
    // The widgets' commands reach this object: the window goes first.
    if (window_ && window_->exists()) window_->destroy();
    window_ended();
}

void BrisvaneApp::window_ended() {
    if (std::exchange(window_gone_, true)) return;
    {
        std::lock_guard lock(lifeline_->mutex);
        lifeline_->app = nullptr;
    }
    // The icon goes with the window, however the window ends (destroy_app stopped it already).
    if (tray_ && !ended_) tray_->stop_quietly();
    if (state_ && state_->log_handler) {
        remove_log_handler(state_->log_handler);
        state_->log_handler.reset();
    }
    if (first_run_timer_) {
        tk_app_.after_cancel(first_run_timer_);
        first_run_timer_ = 0;
    }
    if (poll_timer_) {
        tk_app_.after_cancel(poll_timer_);
        poll_timer_ = 0;
    }
    // The crawlers read this object's state: have them stop at their next check rather than
    // go on past its end.
    if (state_) state_->auto_sync_active = false;
}

void BrisvaneApp::on_closing() {
    // The tray icon is the way back to a hidden window: without it, closing quits.
    if (options_.tray_available && tray_icon()) window_->withdraw();
    else destroy_app();
}

void BrisvaneApp::destroy_app() {
    log_info("=== Brisvane Terminated ===");
    tray_->stop_quietly();
    kill_existing_aria2(options_.aria2_path);
    ended_ = true;
    const auto keep = shared_from_this();  // a posted quit may hold the last reference
    window_->destroy();
    tk_app_.quit();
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
    open_single(history_window_instance_, options_.make_history_viewer);
}

void BrisvaneApp::open_advanced_settings() {
    open_single(adv_window_instance_, options_.make_advanced_settings);
}

void BrisvaneApp::save_history_callback() const {
    engine_->save_history();
}

TextLookup BrisvaneApp::text_lookup() const {
    return TextLookup([state = state_.get()](std::string_view key, std::span<const TrArg> args) {
        return brisvane::tr(state->curr_lang, key, args);
    });
}

SecondaryWindowFactory history_viewer_factory() {
    // What a window derived from the history serves the next one while the history stays.
    return [cache = std::make_shared<HistoryIndexCache>()](BrisvaneApp& app) -> std::shared_ptr<tk::Toplevel> {
        AppState& state = app.state();
        return HistoryViewerWindow::create(
            app.window(), state, state.downloaded_history, [&app] { app.save_history_callback(); }, app.text_lookup(),
            cache);
    };
}

SecondaryWindowFactory advanced_settings_factory() {
    return [](BrisvaneApp& app) -> std::shared_ptr<tk::Toplevel> {
        return AdvancedSettingsDialog::create(app.window(), app.state(), app.sync_engine(), app.text_lookup());
    };
}

}  // namespace brisvane
