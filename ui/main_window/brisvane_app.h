#pragma once
// The application object: it owns the run-time state (AppState), the sync engine on the daemon
// client, the main window and its panels (profile editor, language and theme, speed controls,
// sync view with its cards, log panel, menu bar with the about dialog and the update notice,
// tray icon) and the secondary windows. One per process, made after the single-instance check;
// every method runs on the event-loop thread unless its comment says otherwise.
//
// The methods the program's parts call on the application (the window's handlers, the polling
// tick, the text lookup) are members here; each forwards to the panel that does the work.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "app/sync_engine.h"
#include "foundation/constants.h"
#include "i18n/tr.h"
#include "platform/process.h"
#include "platform/tray.h"
#include "ui/dialogs/text_lookup.h"
#include "ui/toolkit/toolkit.h"

namespace brisvane {

class BrisvaneApp;
class EngineControls;
class LanguageThemeControls;
class LogPanel;
class MenuPanel;
class ProfileEditor;
class SpeedPanel;
class SyncView;
class TrayPanel;

// Makes a secondary window (the history manager, the advanced settings dialog).
using SecondaryWindowFactory = std::function<std::shared_ptr<tk::Toplevel>(BrisvaneApp&)>;

// The history manager on the application: its history map itself, the save callback and the
// text lookup.
SecondaryWindowFactory history_viewer_factory();
// The advanced settings dialog on the application's state and sync engine.
SecondaryWindowFactory advanced_settings_factory();

// Makes the tray icon from its name, picture, title and menu (not yet shown: run() shows it).
using TrayIconMaker = std::function<std::shared_ptr<platform::TrayIcon>(
    const std::string& name, const RgbaImage& picture, const std::string& title,
    std::vector<platform::TrayMenuItem> items)>;

struct BrisvaneAppOptions {
    // Whether the tray icon can be shown (decided once at start-up).
    bool tray_available = TRAY_AVAILABLE;
    // Empty: the platform's tray icon.
    TrayIconMaker make_tray_icon;
    // The download daemon; processes of its file name are the ones ended at quit.
    std::string aria2_path = ARIA2_PATH;
    std::string rpc_url = Aria2Controller::DEFAULT_RPC_URL;
    // Starts the daemon and tells the client which process it is (the client talks to no
    // other listener on its port). Empty: start_aria2_daemon with `aria2_path`.
    std::function<std::optional<platform::ChildProcess>(const ConfigRecord&, Aria2Controller&)> start_daemon;
    SecondaryWindowFactory make_history_viewer = history_viewer_factory();
    SecondaryWindowFactory make_advanced_settings = advanced_settings_factory();
};

class BrisvaneApp : public std::enable_shared_from_this<BrisvaneApp> {
public:
    using Options = BrisvaneAppOptions;

    // Builds the whole application with its window as `tk_app`'s root window: settings,
    // history, language and theme, the window, the daemon, the menu bar and the layout, the log
    // panel's handler, the remote configuration, the polling tick, the tray icon, the update
    // check, the "app_launch" event and, until the terms are accepted, the first-run dialog
    // 600 ms later. The window lives until destroy_app, or until the application or `tk_app`
    // ends.
    static std::shared_ptr<BrisvaneApp> create(tk::App& tk_app, Options options = {});
    ~BrisvaneApp();
    BrisvaneApp(const BrisvaneApp&) = delete;
    BrisvaneApp& operator=(const BrisvaneApp&) = delete;

    const Options& options() const { return options_; }
    AppState& state() { return *state_; }
    const AppState& state() const { return *state_; }
    SyncEngine& sync_engine() { return *engine_; }
    tk::Root& window() { return *window_; }
    tk::App& app() { return tk_app_; }

    // The text of `key` in the current language, placeholders filled from `args`.
    template <typename... A>
    std::string tr(std::string_view key, const A&... args) const {
        return brisvane::tr(state_->curr_lang, key, args...);
    }
    // `tr` as the secondary windows and the panels take it: the language current at each call.
    TextLookup text_lookup() const;

    // ---- closing and quitting
    // The window's close request: hidden while a tray icon shows it, else quit.
    void on_closing();
    // Ends the run: the terminated banner, the tray icon stopped, the daemons ended, the window
    // destroyed; the event loop then returns and the process ends with status 0.
    void destroy_app();
    bool ended() const { return ended_; }

    // ---- secondary windows, each kept single
    void open_history_viewer();
    void open_advanced_settings();
    // What the history manager calls after each deletion: writes the application's history map.
    void save_history_callback() const;

    // ---- layout (layout.cpp)
    void setup_ui();
    void on_autostart_toggled();
    // The saved concurrency, connections and speed limit to the daemon and the speed controls.
    void apply_saved_transfer_settings();

    // ---- the sync engine on the window (sync_view.cpp)
    // The polling tick: the engine's work, the cards, the total speed; armed 1,200 ms after
    // construction and again 1,200 ms after each tick ends, also after a failed one.
    void ui_update_loop();
    // The sync button: sync on (every task resumed, a scan pass) or off (every task paused).
    void toggle_auto_sync_mode();
    // The speed slider's command and the speed entry's Return and focus-out handler.
    void on_speed_slider_changed(double value);
    void on_speed_entry_changed(const tk::Event* event = nullptr);
    // The clear-history button: asks first, then empties the history and deletes its file.
    void clear_download_history();
    // The card buttons, by group key.
    void toggle_group_pause(const std::string& gkey);
    void remove_group_tasks(const std::string& gkey);
    void toggle_card_expand(const std::string& gkey);

    // ---- log panel (log_panel.cpp)
    // Any thread: hands one masked line to the event-loop thread.
    void _append_log_to_ui(const std::string& msg_str);
    void toggle_log_window();
    void resize_log_window(int delta);
    void _copy_pipeline_log();
    void _clear_pipeline_log();

    // ---- menu bar, update check, about dialog (menu_about.cpp)
    void _setup_menu_bar();
    void check_updates_manual();
    // Any thread (the start-up check runs on its own): asks the vendor service for the newest
    // version and posts what is to be shown to the event-loop thread.
    void _async_check_version_update(bool force = false, bool is_manual = false);
    void show_about_dialog(bool is_first_time = false);
    void _on_accept_first_time();

    // ---- language and theme (language_theme.cpp)
    void on_language_changed(const std::string& choice);
    void refresh_ui_texts();
    void on_theme_switch_changed(const std::string& new_theme);

    // ---- the tray icon (tray_panel.cpp)
    void setup_tray_icon();
    // The running tray icon, or nullptr.
    const std::shared_ptr<platform::TrayIcon>& tray_icon() const;

    // ---- the panels
    ProfileEditor& profile_editor() { return *profile_editor_; }
    LanguageThemeControls& language_theme() { return *language_theme_; }
    SpeedPanel& speed_panel() { return *speed_panel_; }
    SyncView& sync_view() { return *sync_view_; }
    LogPanel& log_panel() { return *log_panel_; }
    MenuPanel& menu() { return *menu_; }
    TrayPanel& tray() { return *tray_; }
    // The secondary windows last opened (nullptr before the first).
    const std::shared_ptr<tk::Toplevel>& history_window_instance() const { return history_window_instance_; }
    const std::shared_ptr<tk::Toplevel>& adv_window_instance() const { return adv_window_instance_; }

private:
    // What a background thread may reach of the application: it lives as long as the last
    // thread or posted call that holds it; `app` is cleared when the window ends.
    struct Lifeline;
    friend class TrayPanel;

    BrisvaneApp(tk::App& tk_app, Options options);
    void build();
    void set_up_window();
    // The window has ended: nothing reaches the object from the other threads from now on.
    void window_ended();
    void arm_poll_timer();
    void open_single(std::shared_ptr<tk::Toplevel>& instance, const SecondaryWindowFactory& factory);
    void bind_sync_controls();

    tk::App& tk_app_;
    Options options_;
    std::shared_ptr<Lifeline> lifeline_;
    std::shared_ptr<tk::Root> window_;
    std::unique_ptr<AppState> state_;
    std::unique_ptr<EngineControls> engine_controls_;
    std::unique_ptr<SyncEngine> engine_;

    std::unique_ptr<MenuPanel> menu_;
    std::unique_ptr<LanguageThemeControls> language_theme_;
    std::unique_ptr<ProfileEditor> profile_editor_;
    std::unique_ptr<SpeedPanel> speed_panel_;
    std::unique_ptr<SyncView> sync_view_;
    std::unique_ptr<LogPanel> log_panel_;
    std::unique_ptr<TrayPanel> tray_;
    std::shared_ptr<tk::Toplevel> history_window_instance_;
    std::shared_ptr<tk::Toplevel> adv_window_instance_;

    tk::App::TimerId first_run_timer_ = 0;
    tk::App::TimerId poll_timer_ = 0;
    bool ended_ = false;
    bool window_gone_ = false;
};

// Whether a version announced by the vendor service counts as new: any non-empty text other
// than APP_VERSION without its "v" (there is no ordering of versions).
bool announces_new_version(std::string_view announced);

}  // namespace brisvane
