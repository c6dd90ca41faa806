#pragma once
// The sync engine over the application state: the polling tick's work (automatic scans, speed
// schedules, finished downloads into the history, the groups to show, the total speed), the
// speed controls, the card actions, the sync switch and the clearing of the history.
//
// Everything here runs on the event-loop thread, and every call it makes to the download daemon
// goes through the one DownloadDaemon it is given. The window owns the widgets: it implements
// SpeedControls, shows the groups a tick returns as cards, and applies the texts and button
// looks the engine hands back. Tests drive the engine with a daemon, controls and services of
// their own and an injected clock.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "foundation/json.h"
#include "sync/download_daemon.h"
#include "sync/logic/speed_schedule.h"
#include "sync/logic/task_groups.h"

namespace brisvane {

// The speed controls of the main window: the slider (0 to 20 MB/s), the entry beside it and
// the schedule label.
class SpeedControls {
public:
    virtual ~SpeedControls() = default;
    virtual double slider_value() const = 0;
    // Moves the slider from the program: runs no command.
    virtual void set_slider_value(double value) = 0;
    // The entry's text ("" while it shows its placeholder).
    virtual std::string entry_text() const = 0;
    // Replaces the entry's whole text.
    virtual void set_entry_text(const std::string& text) = 0;
    // The schedule label's text, and what it tells when that changes (the window's colours).
    virtual void set_schedule_status(const std::string& text, const std::optional<ScheduleLabelState>& state) = 0;
};

// What the engine calls besides the daemon. default_engine_services binds the program's own.
struct EngineServices {
    std::function<double()> clock;  // wall clock, seconds since the epoch
    std::function<void(const HistoryMap&)> save_history;
    std::function<void(const ConfigRecord&, const std::string& event_name, const Json& params)> send_telemetry_event;
    std::function<void()> trigger_all_profiles_scan;
};
EngineServices default_engine_services(AppState& state);

// What one polling tick leaves for the window: the groups to show as cards (in the order in
// which their keys first occur) and the total-speed text.
struct TickResult {
    GroupedTasks groups;
    std::uint64_t total_speed_bytes = 0;
    std::string total_speed_text;
};

// The sync button: before sync was ever switched, while on, while off (the window gives each its
// colours), and its text.
enum class SyncButtonState { Start, Running, Paused };
struct SyncButtonLook {
    SyncButtonState state = SyncButtonState::Start;
    std::string text;
};
// Before sync was ever switched ("sync_start"), while on ("sync_running"), while off ("sync_paused").
SyncButtonLook sync_start_look(std::string_view lang);
SyncButtonLook sync_button_look(bool auto_sync_active, std::string_view lang);

// The line a failed tick logs at ERROR: "Exception during UI polling loop: " + what.
void log_polling_failure(std::string_view what);

class SyncEngine {
public:
    SyncEngine(AppState& state, DownloadDaemon& daemon, SpeedControls& controls, EngineServices services);

    SyncEngine(const SyncEngine&) = delete;
    SyncEngine& operator=(const SyncEngine&) = delete;

    // One polling tick up to the cards: the automatic scan, the speed schedules, the daemon's
    // three lists, finished downloads recorded in the history (one save per tick, one analytics
    // event per finished download, each result dropped from the daemon), the shown tasks
    // grouped, the total speed. Throws when a step fails; what was done before stays done (and
    // what was recorded is saved).
    TickResult poll_tick();

    // The user's limit from the slider (MB/s, rounded to one decimal) or the entry: shown,
    // applied, and stored unless a schedule is limiting. The entry's handler takes back a text
    // that is not a number.
    void on_speed_slider_changed(double value);
    void on_speed_entry_changed();
    // A speed set from the program (a schedule's, or the user's limit restored): the slider at
    // the speed (at most 20, without running its command), then as on_speed_slider_changed.
    void apply_speed(double speed_mb_s);

    // The speed schedule of `schedule_active_mode` at `now` (the time the tick took).
    void apply_speed_schedules(double now);

    // The card actions, by group key. `is_paused` is the card's state at its last refresh: a
    // card shown paused resumes its queued and running tasks, any other card pauses them.
    void toggle_group_pause(const std::string& gkey, bool is_paused);
    // Removes every task of the group from the daemon (files stay on disk) and never shows or
    // records them again.
    void remove_group_tasks(const std::string& gkey);

    // Switches sync on (resume every task, start a scan pass) or off (pause every task, which
    // also stops the crawlers); returns the button's new look.
    SyncButtonLook toggle_auto_sync_mode();

    // After the user confirmed: empties the history map in place and deletes the history file.
    // False when the file could not be deleted (logged; the map is empty all the same).
    bool clear_download_history();

    // The saved concurrency, connections and limit to the daemon, then show_saved_speed_limit.
    void apply_saved_transfer_settings();
    // The saved concurrency, connections and limit to the daemon (the limit also while a
    // schedule holds another).
    void send_saved_transfer_settings();
    // The saved limit on the slider (at most 20, without running its command) and in the entry.
    void show_saved_speed_limit();

    // True while a schedule holds the limit (a speed set then is applied but not stored).
    bool schedule_limiting_now() const;

    // The engine's clock (seconds since the epoch), for the windows that change the schedules'
    // settings.
    double now() const { return services_.clock(); }

private:
    // The automatic scan at the start of a tick, when sync is on and the interval has passed.
    void start_due_scan(double now);
    // The daemon's finished and failed tasks: recorded (saved, reported, dropped) or left to show.
    void take_stopped_tasks(std::vector<DaemonTaskRecord>& stopped, std::vector<DaemonTaskRecord*>& shown);
    void record_finished(const DaemonTaskRecord& task, const std::vector<std::string>& urls, double when);
    void warn_about_odd_tasks(const std::vector<DaemonTaskRecord>& tasks);

    AppState& state_;
    DownloadDaemon& daemon_;
    SpeedControls& controls_;
    EngineServices services_;
    TaskGrouper grouper_;
    std::set<std::string> warned_gids_;  // tasks whose odd values were reported once
    bool warned_missing_gid_ = false;
};

}  // namespace brisvane
