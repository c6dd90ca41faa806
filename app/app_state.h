#pragma once
// The run-time state of the application, without widgets: the settings record and the history
// map with the lock that guards them against the scan threads, the flags the scan threads
// read, the speed-schedule state, and the daemon client. The window owns its widgets and binds
// this state to them.
#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "foundation/log_handler.h"
#include "foundation/settings.h"
#include "foundation/settings_store.h"
#include "platform/process.h"
#include "sync/aria2_controller.h"
#include "sync/logic/speed_schedule.h"

namespace brisvane {

// A fresh random UUID in its plain form: 32 lower-case hexadecimal digits.
std::string make_rpc_secret();

// What a scan pass shares with the event-loop thread. The profiles of `config_data` and
// `downloaded_history` are read only under `data_lock`.
struct ScanContext {
    std::mutex& data_lock;
    const SettingsStore& config_data;
    const HistoryMap& downloaded_history;
    const std::atomic<bool>& auto_sync_active;  // the crawlers' stop signal
    std::atomic<bool>& scan_in_progress;
    DownloadDaemon& daemon;

    // A copy of the profile list, taken under the lock (empty when the stored `profiles` is no list).
    std::vector<ProfileRecord> copy_profiles() const;
    bool history_contains(std::string_view url) const;
};

class AppState {
public:
    // As the program starts: the settings and history files of the working directory are
    // loaded (the history with the stored retention), the daemon client gets a fresh secret.
    explicit AppState(std::string rpc_url = Aria2Controller::DEFAULT_RPC_URL);
    // From records given by the caller; no file is read. `save_settings` writes the settings
    // file (save_config when empty).
    AppState(ConfigRecord config, HistoryMap history, std::string rpc_url = Aria2Controller::DEFAULT_RPC_URL,
             SettingsStore::Saver save_settings = {});
    ~AppState();

    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    const std::string rpc_secret;
    // Written on the event-loop thread only; every write of the settings and of the history map
    // takes `data_lock`, which the scan threads take to copy the profiles and read the history.
    mutable std::mutex data_lock;
    SettingsStore config_data;
    HistoryMap downloaded_history;

    std::string curr_lang;
    std::string curr_theme;
    std::optional<std::string> latest_detected_version;
    std::atomic<bool> _version_check_done{false};

    Aria2Controller aria2;
    std::optional<platform::ChildProcess> aria2_process;

    // Daemon task ids that the polling tick recorded or the user removed: never shown again.
    std::set<std::string> ignored_gids;
    double last_auto_scan_time = 0;  // seconds since the epoch; the engine's steady clock once it is made
    std::atomic<bool> auto_sync_active{false};
    std::atomic<bool> scan_in_progress{false};
    ScheduleState schedule;

    std::shared_ptr<PipelineLogHandler> log_handler;

    ScanContext scan_context();
    std::vector<ProfileRecord> copy_profiles() const;
    bool history_contains(std::string_view url) const;

    // Makes `log_handler` with `ui_callback` and attaches it to the process-wide logger; the
    // destructor detaches it.
    void attach_log_handler(PipelineLogHandler::UiCallback ui_callback);

private:
    void finish_construction();
};

}  // namespace brisvane
