#pragma once
// The run-time state of the application object: what construction makes, the lock that guards
// the state shared with the scan threads, and the six controls through which the sync engine
// and the dialogs show their work. Free of widget code: the controls are only declared here
// and are made by the window layout.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "foundation/log_handler.h"
#include "foundation/settings.h"
#include "platform/process.h"
#include "platform/tray.h"
#include "sync/aria2_controller.h"

namespace brisvane {

namespace tk {
class Widget;
class Frame;
class Label;
class Button;
class Entry;
class Slider;
class ProgressBar;
class ScrollableFrame;
class Toplevel;
}  // namespace tk

class HistoryViewerWindow;
class AdvancedSettingsDialog;

// One task row of an unfolded card.
struct CardRowRecord {
    std::shared_ptr<tk::Frame> row;
    std::shared_ptr<tk::Label> lbl_s;
};

// The widgets and state of one task-group card, kept under its group key in `group_cards`.
struct GroupCardRecord {
    std::string gkey;
    std::shared_ptr<tk::Frame> frame;
    std::shared_ptr<tk::ProgressBar> bar;
    std::shared_ptr<tk::Label> info;
    std::shared_ptr<tk::Button> btn_pause;
    std::shared_ptr<tk::Label> lbl_name;
    std::shared_ptr<tk::Button> btn_expand;  // none for a file group
    std::shared_ptr<tk::Frame> sub_container;
    bool is_paused = false;
    std::map<std::string, CardRowRecord> sub_widgets;  // gid -> row
};

// A fresh random UUID in its plain form: 32 lower-case hexadecimal digits.
std::string make_rpc_secret();

class AppState {
public:
    // As construction makes it: the settings and history files of the working directory are
    // loaded (history with the stored retention), the daemon client gets a fresh secret.
    explicit AppState(std::string rpc_url = Aria2Controller::DEFAULT_RPC_URL);
    // From records given by the caller; no file is read (tests, tools).
    AppState(ConfigRecord config, HistoryMap history, std::string rpc_url = Aria2Controller::DEFAULT_RPC_URL);
    ~AppState();

    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    // --- Attributes, in the order construction makes them. ---
    const std::string rpc_secret;
    ConfigRecord config_data;       // written on the event-loop thread; `profiles` under data_lock
    HistoryMap downloaded_history;  // written on the event-loop thread under data_lock
    std::string curr_lang;
    std::string curr_theme;
    std::optional<std::string> latest_detected_version;
    std::atomic<bool> _version_check_done{false};
    Aria2Controller aria2;
    std::optional<platform::ChildProcess> aria2_process;
    std::map<std::string, GroupCardRecord> group_cards;
    std::set<std::string> expanded_card_groups;
    std::set<std::string> ignored_gids;
    double last_auto_scan_time = 0;  // seconds since the epoch
    std::atomic<bool> auto_sync_active{false};
    std::atomic<bool> scan_in_progress{false};
    double schedule_start_timestamp = 0;  // 0 = not armed
    double schedule_end_timestamp = 0;    // 0 = not armed
    bool daily_active_state = false;
    std::unique_ptr<platform::TrayIcon> tray_icon;
    std::shared_ptr<tk::Toplevel> about_window_instance;
    std::shared_ptr<HistoryViewerWindow> history_window_instance;
    std::shared_ptr<AdvancedSettingsDialog> adv_window_instance;
    std::shared_ptr<PipelineLogHandler> log_handler;

    // The user's speed limits saved while a speed schedule limits the speed (MB/s); present
    // only while a schedule needs them.
    std::optional<double> _user_base_speed_a;
    std::optional<double> _user_base_speed_b;

    // Guards `downloaded_history` and the `profiles` list of `config_data`: every writer takes
    // it; a scan thread takes it to copy the profiles or to test the history.
    mutable std::mutex data_lock;

    // --- The six controls driven by the sync engine and the dialogs (made by the layout). ---
    std::shared_ptr<tk::ScrollableFrame> cards_container;
    std::shared_ptr<tk::Button> btn_sync;
    std::shared_ptr<tk::Slider> speed_slider;
    std::shared_ptr<tk::Entry> entry_limit_val;
    std::shared_ptr<tk::Label> lbl_schedule_status;
    std::shared_ptr<tk::Label> lbl_total_speed;

    // --- Helpers for the scan threads; each takes data_lock. ---
    // A copy of the profile list (an empty list when `profiles` is not a list).
    ConfigRecord copy_profiles() const;
    bool history_contains(std::string_view url) const;

    // Makes `log_handler` with `ui_callback` and attaches it to the process-wide logger; the
    // destructor detaches it.
    void attach_log_handler(PipelineLogHandler::UiCallback ui_callback);

private:
    void finish_construction();
};

}  // namespace brisvane
