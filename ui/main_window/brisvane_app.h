#pragma once
// The application object: the main window with its layout, menu bar, log panel, update notice
// and about dialog, on top of the application's run-time state (AppState). One per process,
// made after the single-instance check; every method runs on the event-loop thread unless its
// comment says otherwise.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "app/sync_engine.h"
#include "foundation/constants.h"
#include "i18n/tr.h"
#include "platform/process.h"
#include "platform/tray.h"
#include "ui/dialogs/text_lookup.h"
#include "ui/dialogs/theme_toggle.h"
#include "ui/dialogs/tooltip.h"
#include "ui/main_window/engine_widgets.h"
#include "ui/main_window/group_cards.h"
#include "ui/toolkit/toolkit.h"

namespace brisvane {

class BrisvaneApp;

// A piece of the main window kept in a file of its own (the sync engine's view of its cards and
// controls, the profile editor, the tray icon). The application calls each piece at the fixed
// points of its life, in the order in which the pieces were given; every default does nothing.
class WindowFeature {
public:
    virtual ~WindowFeature() = default;
    // The last steps of the layout: every widget exists; bind the piece's commands and show
    // its saved state.
    virtual void layout_made(BrisvaneApp&) {}
    // Construction, after the remote configuration was fetched: arm timers, start threads.
    virtual void start(BrisvaneApp&) {}
    // After a language change, once the window's own texts are set.
    virtual void language_changed(BrisvaneApp&) {}
};

// Makes a secondary window (the history manager, the advanced settings dialog).
using SecondaryWindowFactory = std::function<std::shared_ptr<tk::Toplevel>(BrisvaneApp&)>;

// The history manager on the application: its history map itself, the save callback and the
// text lookup.
SecondaryWindowFactory history_viewer_factory();
// The advanced settings dialog on the application's state and sync engine.
SecondaryWindowFactory advanced_settings_factory();

struct BrisvaneAppOptions {
    // Whether the tray icon can be shown (decided once at start-up).
    bool tray_available = TRAY_AVAILABLE;
    // The download daemon; processes of its file name are the ones ended at quit.
    std::string aria2_path = ARIA2_PATH;
    std::string rpc_url = Aria2Controller::DEFAULT_RPC_URL;
    // Starts the daemon and tells the client which process it is (the client talks to no
    // other listener on its port). Empty: start_aria2_daemon with `aria2_path`.
    std::function<std::optional<platform::ChildProcess>(const ConfigRecord&, Aria2Controller&)> start_daemon;
    std::vector<std::shared_ptr<WindowFeature>> features;
    SecondaryWindowFactory make_history_viewer = history_viewer_factory();
    SecondaryWindowFactory make_advanced_settings = advanced_settings_factory();
};

class BrisvaneApp : public tk::Root, public AppState {
public:
    using Options = BrisvaneAppOptions;

    // Builds the whole application as `tk_app`'s root window: settings, history, language and
    // theme, the window, the daemon, the menu bar and the layout, the log panel's handler, the
    // remote configuration, the features, the update check, the "app_launch" event and, until
    // the terms are accepted, the first-run dialog 600 ms later. `tk_app` holds the window until
    // it is destroyed (by destroy_app, or at the App's end).
    static std::shared_ptr<BrisvaneApp> create(tk::App& tk_app, Options options = {});
    ~BrisvaneApp() override;
    BrisvaneApp(const BrisvaneApp&) = delete;
    BrisvaneApp& operator=(const BrisvaneApp&) = delete;

    const Options& options() const { return options_; }

    // The text of `key` in the current language, placeholders filled from `args`.
    template <typename... A>
    std::string tr(std::string_view key, const A&... args) const {
        return brisvane::tr(curr_lang, key, args...);
    }
    // `tr` as the secondary windows take it: the language current at each call.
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

    // ---- layout
    void setup_ui();
    void on_autostart_toggled();
    // The saved speed limit on the slider (at most 20) and in the entry.
    void show_saved_speed_limit();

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
    // The saved concurrency, connections and speed limit to the daemon and the speed controls.
    void apply_saved_transfer_settings();
    // The engine (speed schedules, group actions, the sync switch) and the cards with their
    // map `group_cards` and the unfolded groups `expanded_card_groups`.
    SyncEngine& sync_engine() { return *engine_; }
    GroupCardsView& cards_view() { return *cards_view_; }

    // ---- log panel
    // Any thread: hands one masked line to the event-loop thread.
    void _append_log_to_ui(const std::string& msg_str);
    void toggle_log_window();
    void resize_log_window(int delta);
    void _copy_pipeline_log();
    void _clear_pipeline_log();

    // ---- menu bar, update check, about dialog
    void _setup_menu_bar();
    void check_updates_manual();
    // Any thread (the start-up check runs on its own): asks the vendor service for the newest
    // version and posts what is to be shown to the event-loop thread.
    void _async_check_version_update(bool force = false, bool is_manual = false);
    void show_about_dialog(bool is_first_time = false);
    void _on_accept_first_time();

    // ---- language and theme
    void on_language_changed(const std::string& choice);
    void refresh_ui_texts();
    void on_theme_switch_changed(const std::string& new_theme);

    // ---- the main window's widgets
    std::shared_ptr<tk::MenuBar> menu_bar;

    std::shared_ptr<tk::Frame> bottom_status_bar;
    std::shared_ptr<tk::Frame> profile_bar;
    std::shared_ptr<HorizontalThemeToggle> btn_theme_toggle;
    std::shared_ptr<tk::OptionMenu> opt_lang;
    std::shared_ptr<tk::Button> btn_scroll_right, btn_scroll_left;
    std::shared_ptr<tk::Button> btn_add_profile, btn_del_profile;
    std::shared_ptr<tk::ScrollableFrame> scroll_profiles_frame;
    std::vector<std::shared_ptr<tk::Button>> profile_buttons;

    std::shared_ptr<tk::Frame> settings_frame;
    std::shared_ptr<tk::Label> lbl_prof_name, lbl_url, lbl_user, lbl_pass, lbl_remote, lbl_local;
    std::shared_ptr<tk::Entry> entry_prof_name, entry_url, entry_user, entry_pass, entry_remote, entry_local;
    std::shared_ptr<tk::Button> btn_browse, btn_hist, btn_clr_hist, btn_save_prof;

    std::shared_ptr<tk::CheckBox> chk_autostart;
    std::shared_ptr<tk::Label> lbl_limit_title, lbl_unit;
    std::shared_ptr<tk::Slider> speed_slider;
    std::shared_ptr<tk::Entry> entry_limit_val;
    std::optional<CTkToolTip> tooltip_limit;
    std::shared_ptr<tk::Button> btn_adv;

    std::shared_ptr<tk::Button> btn_sync;
    std::shared_ptr<tk::Label> lbl_schedule_status, lbl_total_speed;

    bool log_card_visible = false;
    std::shared_ptr<tk::Frame> log_card_frame;
    std::shared_ptr<tk::Label> lbl_log_title;
    std::shared_ptr<tk::Button> btn_expand_log, btn_shrink_log, btn_copy_log, btn_clear_log, btn_toggle_log;
    std::shared_ptr<tk::TextBox> txt_log_view;

    std::shared_ptr<tk::ScrollableFrame> cards_container;
    std::shared_ptr<tk::Label> lbl_update_notice;

    // ---- the tray icon and the secondary windows
    std::shared_ptr<platform::TrayIcon> tray_icon;
    std::shared_ptr<tk::Toplevel> about_window_instance;
    std::shared_ptr<tk::Toplevel> history_window_instance;
    std::shared_ptr<tk::Toplevel> adv_window_instance;

protected:
    friend struct tk::Maker<BrisvaneApp>;
    BrisvaneApp(tk::App& tk_app, Options options);
    void build();
    // The window has ended: nothing reaches the object from now on.
    void on_destroy() override;

private:
    // What a background thread may reach of the application: it lives as long as the last
    // thread or posted call that holds it; `app` is cleared when the application goes.
    struct Lifeline;

    void _update(const std::string& msg_str);
    void announce_version(const std::string& version, bool is_manual);
    void open_single(std::shared_ptr<tk::Toplevel>& instance, const SecondaryWindowFactory& factory);
    void pack_log_card();
    // The engine on the application state (made before the layout) and the cards over
    // cards_container, with the engine's commands bound to the window's controls.
    void make_sync_engine();
    void bind_sync_controls();

    Options options_;
    std::shared_ptr<Lifeline> lifeline_;
    std::shared_ptr<tk::CheckBox> about_accept_box_;
    tk::App::TimerId first_run_timer_ = 0;
    bool ended_ = false;
    // The speed slider, entry and schedule label as the engine drives them.
    SpeedControlWidgets speed_controls_{speed_slider, entry_limit_val, lbl_schedule_status};
    std::unique_ptr<SyncEngine> engine_;
    std::unique_ptr<GroupCardsView> cards_view_;
    tk::App::TimerId poll_timer_ = 0;
};

// Whether a version announced by the vendor service counts as new: any non-empty text other
// than APP_VERSION without its "v" (there is no ordering of versions).
bool announces_new_version(std::string_view announced);

}  // namespace brisvane
