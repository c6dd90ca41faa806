#pragma once
// The sync engine over the application state: the polling tick's work (automatic scans, speed
// schedules, finished downloads into the history, the groups to show, the total speed), the
// speed controls, the card actions, the sync switch and the clearing of the history.
//
// The engine is called on the event-loop thread and never makes it wait: every call it makes to
// the download daemon goes through the one DownloadDaemon it is given, and those calls (the
// tick's lists, the dropped results, pauses, removals, speeds) and the history's saving run on a
// worker the engine owns, one after another in the order they were asked for; what the window
// must show comes back through `post_to_loop`. The window owns the widgets: it implements
// SpeedControls, shows the groups a tick returns as cards, and applies the texts and button
// looks the engine hands back. Tests drive the engine with a daemon, controls and services of
// their own, injected clocks, and jobs run in place (InlineJobRunner) or on the worker.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "app/engine_worker.h"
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
    std::function<double()> clock;  // wall clock, seconds since the epoch: the daily window only
    // Seconds on a clock that never goes back (the wall clock may): the countdown, the automatic
    // scan's interval. Empty: std::chrono::steady_clock.
    std::function<double()> steady_clock;
    // Runs a closure on the event-loop thread, from any thread; empty: run it in place.
    std::function<void(std::function<void()>)> post_to_loop;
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

// A tick as it comes back to the event loop: its result, or why it failed (what was done before
// the failure stays done).
struct TickOutcome {
    TickResult result;
    std::exception_ptr failure;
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
    // `jobs`: where the daemon calls and history saves run; empty: a worker thread of the engine's.
    SyncEngine(AppState& state, DownloadDaemon& daemon, SpeedControls& controls, EngineServices services,
               std::unique_ptr<JobRunner> jobs = nullptr);
    // Lets a job in progress end (a daemon call ends at its client's time-out) and drops the rest.
    ~SyncEngine();

    SyncEngine(const SyncEngine&) = delete;
    SyncEngine& operator=(const SyncEngine&) = delete;

    // One polling tick up to the cards: the automatic scan and the speed schedules here; on the
    // worker the daemon's three lists, the finished downloads sorted out, the shown tasks grouped,
    // the total speed; back on the event loop the finished downloads recorded in the history and
    // `done` given the outcome; then on the worker one history save, one analytics event per
    // finished download and each result dropped from the daemon, and what `done` left in the
    // outcome freed (the groups a window showed before, put back there: many tasks take long to
    // free). False, and nothing done, while the tick before has not come back (a daemon that
    // does not answer holds one tick, not a queue of them).
    bool start_tick(std::function<void(TickOutcome&)> done);
    // The same tick, waited for on the calling thread with everything it asked of the worker
    // (tests, benchmarks: the records are applied on the worker when there is one). Throws when
    // a step fails; what was done before stays done (and what was recorded is saved).
    TickResult poll_tick();
    // Waits until every daemon call and save asked for so far has run (tests, benchmarks).
    void wait_idle() { jobs_->wait_idle(); }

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

    // The card actions, by group key, carried out on the worker after what was asked before.
    // `is_paused` is the card's state at its last refresh: a card shown paused resumes its queued
    // and running tasks, any other card pauses them.
    void toggle_group_pause(const std::string& gkey, bool is_paused);
    // Removes every task of the group from the daemon (files stay on disk) and never shows or
    // records them again.
    void remove_group_tasks(const std::string& gkey);

    // Switches sync on (resume every task, start a scan pass) or off (pause every task, which
    // also stops the crawlers); returns the button's new look.
    SyncButtonLook toggle_auto_sync_mode();

    // The history map as it stands to its file, on the worker (one writer of the file at a time).
    void save_history();

    // After the user confirmed: empties the history map in place and deletes the history file
    // (after a save in progress, which cannot bring the old file back).
    // False when the file could not be deleted (logged; the map is empty all the same).
    bool clear_download_history();

    // The saved concurrency, connections and limit to the daemon, then show_saved_speed_limit.
    void apply_saved_transfer_settings();
    // The saved concurrency and connections to the daemon, with the limit in force: the saved
    // one, or while a schedule holds the limit the speed last applied.
    void send_saved_transfer_settings();
    // The limit in force on the slider (at most 20, without running its command) and in the entry.
    void show_saved_speed_limit();

    // True while a schedule holds the limit (a speed set then is applied but not stored).
    bool schedule_limiting_now() const;

    // The engine's steady clock (seconds), on which the countdown runs, for the windows that
    // change the schedules' settings.
    double now() const { return services_.steady_clock(); }

private:
    // The tick: `on_loop` gives the outcome through post_to_loop, otherwise where it is reached.
    void run_tick(std::function<void(TickOutcome)> done, bool on_loop);
    // The automatic scan at the start of a tick, when sync is on and the interval has passed.
    void start_due_scan(double now);
    // What the worker found in one tick; the records are applied on the event loop.
    struct TickWork {
        TickResult result;
        std::vector<std::pair<std::string, HistoryRecord>> records;  // by URL, into the history
        std::vector<std::uint64_t> event_sizes;                      // one analytics event each
        std::vector<std::string> to_drop;                            // results to drop
        std::exception_ptr failure;
    };
    // The tick's part on the worker: the daemon's lists, the finished tasks sorted out, the groups.
    void collect_tick(TickWork& work, const std::vector<std::string>& dirs, const std::string& lang);
    // The daemon's finished and failed tasks: to record (and report, and drop) or to show.
    void take_stopped_tasks(std::vector<DaemonTaskRecord>& stopped, std::vector<DaemonTaskRecord*>& shown,
                            TickWork& work);
    // On the event loop: the records into the history; then on the worker one save, the events
    // and the drops.
    void apply_records(TickWork& work);
    // A copy of the history, taken under the data lock, to the file.
    void save_history_copy();
    // The speed to the daemon, after whatever was asked before.
    void send_speed(double speed_mb_s);
    double limit_in_force() const;
    void to_loop(std::function<void()> fn);
    // Stores one setting under the data lock, then saves the settings.
    void write_setting(const char* key, ConfigRecord value);
    void warn_about_odd_tasks(const std::vector<DaemonTaskRecord>& tasks);

    AppState& state_;
    DownloadDaemon& daemon_;
    SpeedControls& controls_;
    EngineServices services_;
    TaskGrouper grouper_;
    std::set<std::string> warned_gids_;  // tasks whose odd values were reported once
    bool warned_missing_gid_ = false;
    std::optional<double> applied_speed_;                         // the speed last sent, on the event-loop thread
    bool tick_in_flight_ = false;                                 // on the event-loop thread
    std::mutex history_file_lock_;                                // the history file: one save or deletion at a time
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // what is posted holds it weakly
    std::unique_ptr<JobRunner> jobs_;                             // last: its jobs end before the members they use go
};

}  // namespace brisvane
